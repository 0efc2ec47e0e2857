// An ELF note that marks this library as the simulated oscilloscope: the programs find it among
// the loaded library's program headers to say which driver they run on, without an export of
// its own beside the driver's seven operations.
#if defined(__ELF__)
__asm__(".pushsection .note.ntscope, \"a\", @note\n"
        ".balign 4\n"
        ".long 8\n"   // the name's size: "ntscope" and its NUL
        ".long 0\n"   // no descriptor
        ".long 1\n"   // the type: the simulated oscilloscope
        ".asciz \"ntscope\"\n"
        ".balign 4\n"
        ".popsection\n");
#endif

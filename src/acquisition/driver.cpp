/*
 * Finds out which loaded object the program's ps2000 functions come from and words the answer as
 * one line. On Linux, driver_in_use takes the address of one driver function and has
 * dl_iterate_phdr pass the loaded objects to look_at, which picks the one holding that address and
 * checks it for the simulator's ELF note. The verdict comes back in a search struct, while dladdr
 * supplies the file name. On other systems the answer is a fixed sentence.
 */
#include "acquisition/driver.h"

#if defined(__linux__)
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#endif

#include <cstdlib>
#include <cstring>

#include "ps2000_api.h"

namespace {

#if defined(__linux__)

// The simulator's note: name "ntscope", type 1 (platform/ps2000/sim/identity.cpp).
constexpr char note_name[] = "ntscope";
constexpr ElfW(Word) simulator_note = 1;

struct search {
    const void *address; // an operation of the driver in use
    bool found = false;  // a shared library holds it
    bool simulator = false;
};

// Program headers give addresses relative to where the object was loaded, hence dlpi_addr in both
// bounds; the end is exclusive.
bool holds(const dl_phdr_info *info, const void *address) {
    const ElfW(Addr) at = reinterpret_cast<ElfW(Addr)>(address);
    for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr) &h = info->dlpi_phdr[k];
        if (h.p_type == PT_LOAD && at >= info->dlpi_addr + h.p_vaddr &&
            at < info->dlpi_addr + h.p_vaddr + h.p_memsz)
            return true;
    }
    return false;
}

bool has_simulator_note(const dl_phdr_info *info) {
    for (ElfW(Half) k = 0; k < info->dlpi_phnum; ++k) {
        const ElfW(Phdr) &h = info->dlpi_phdr[k];
        if (h.p_type != PT_NOTE)
            continue;
        const char *at = reinterpret_cast<const char *>(info->dlpi_addr + h.p_vaddr);
        const char *end = at + h.p_memsz;
        while (at + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) note;
            // Copied out, so the header may sit at any alignment.
            std::memcpy(&note, at, sizeof note);
            const char *name = at + sizeof note;
            // Name and descriptor are each padded to 4 bytes: sizes of 8 and 5 both take 8.
            // n_namesz itself is unpadded and counts the closing NUL, as sizeof note_name does.
            const size_t name_space = (note.n_namesz + 3u) & ~size_t{3};
            const size_t descriptor_space = (note.n_descsz + 3u) & ~size_t{3};
            if (note.n_namesz == sizeof note_name && note.n_type == simulator_note &&
                name + sizeof note_name <= end && std::memcmp(name, note_name, sizeof note_name) == 0)
                return true;
            at = name + name_space + descriptor_space;
        }
    }
    return false;
}

int look_at(dl_phdr_info *info, size_t, void *data) {
    search *s = static_cast<search *>(data);
    // Zero lets the iteration go on to the next object; the 1 below ends it at the owner.
    if (!holds(info, s->address))
        return 0;
    // The program itself has no name here: a driver linked in statically, as the tests' double.
    s->found = info->dlpi_name && *info->dlpi_name;
    s->simulator = has_simulator_note(info);
    return 1;
}

#endif

} // namespace

std::string driver_in_use() {
#if defined(__linux__)
    const void *operation = reinterpret_cast<const void *>(&ps2000_open_unit);
    Dl_info where = {};
    const bool located = dladdr(operation, &where) != 0 && where.dli_fname;
    search s{operation};
    dl_iterate_phdr(look_at, &s);
    // Where it really is: a RUNPATH of $ORIGIN/../lib/ntscope gives bin/../lib/ntscope/...
    std::string file = located && *where.dli_fname ? where.dli_fname : "";
    if (!file.empty()) {
        // Given a null buffer, realpath allocates the result, which must be freed; if it fails,
        // the loader's own path stays.
        char *resolved = realpath(file.c_str(), nullptr);
        if (resolved) {
            file = resolved;
            std::free(resolved);
        }
    }
    if (s.simulator)
        return "Driver: the simulated oscilloscope (" + file +
               "); for a real scope, put the vendor's libps2000.so first on LD_LIBRARY_PATH";
    // dladdr can name a file for the program itself too, so found decides here.
    if (file.empty() || !s.found)
        return "Driver: the ps2000 driver linked into the program";
    return "Driver: the vendor's ps2000 library, " + file;
#else
    return "Driver: the ps2000 driver the program was linked with";
#endif
}

/*
 * Picks the container by the first table row that fits: a row starting with a dot is compared as
 * an ending, any other with the entire name.
 */
#include "pipeline/video_container.h"

#include <vector>

#include "files/file_ending.h"

bool video_container_of(const std::string &name, video_container *container, std::string *error) {
    // Used only for the refusal: "clip.avi" fits no row, so by then both lists together hold the
    // whole table.
    std::vector<std::string> endings, whole_names;
    for (const mode_row<video_container> &row : video_containers) {
        const bool ending = row.name[0] == '.';
        if (ending ? has_ending(name, row.name) : name == row.name) {
            *container = row.value;
            return true;
        }
        (ending ? endings : whole_names)
            .push_back(std::string(row.name) + " (" + row.description + ")");
    }
    *error = "--video '" + name + "': the name must end in " + names_listed(endings) +
             ", or be " + names_listed(whole_names);
    return false;
}

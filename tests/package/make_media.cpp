// zv_make_media OUT: a one-second video with sound, for the package tests'
// shell scripts, made through the program's own bindings.
#include <cstdio>
#include <exception>

#include "support/media.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv_make_media OUT\n");
        return 2;
    }
    try {
        zv::test::MakeMedia(argv[1], zv::test::VideoAudio(1.0));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zv_make_media: %s\n", e.what());
        return 1;
    }
    return 0;
}

#pragma once

// Puts a file the build made into the program's read-only data whole, as it is, between the
// symbols name and name_end, which stay inside the program. Use once for each name, at
// namespace scope, and declare the two as extern "C" const unsigned char arrays.
#define VORELAN_EMBED(name, file) VORELAN_EMBED_IN(".rodata", name, file)

// The same for what only a dense screen reads: the linker puts .lrodata in a segment of its own
// after the rest, so that the pages the kernel maps in around the ones read at 1x (it maps a
// few neighbours of each page read) hold none of it.
#define VORELAN_EMBED_DENSE(name, file) VORELAN_EMBED_IN(".lrodata, \"a\"", name, file)

#define VORELAN_EMBED_IN(section, name, file)                                                      \
    asm(".pushsection " section "\n"                                                               \
        ".balign 64\n"                                                                             \
        ".hidden " #name "\n"                                                                      \
        ".globl " #name "\n" #name ":\n"                                                           \
        ".incbin \"" file "\"\n"                                                                   \
        ".globl " #name "_end\n"                                                                   \
        ".hidden " #name "_end\n" #name "_end:\n"                                                  \
        ".popsection\n")

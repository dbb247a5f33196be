#pragma once

// Puts a file the build made into the program's read-only data whole, as it is, between the
// symbols name and name_end, which stay inside the program. Use once for each name, at
// namespace scope, and declare the two as extern "C" const unsigned char arrays.
#define VORELAN_EMBED(name, file)                                                                  \
    asm(".pushsection .rodata\n"                                                                   \
        ".balign 64\n"                                                                             \
        ".hidden " #name "\n"                                                                      \
        ".globl " #name "\n" #name ":\n"                                                           \
        ".incbin \"" file "\"\n"                                                                   \
        ".globl " #name "_end\n"                                                                   \
        ".hidden " #name "_end\n" #name "_end:\n"                                                  \
        ".popsection\n")

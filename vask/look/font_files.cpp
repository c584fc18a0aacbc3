// The embedded font files, taken at build time from the font cache (see CMakeLists.txt).
#if !defined(VASK_LOOK_FONT_IBM_PLEX_SANS_LATIN_STANDARD_NORMAL_WOFF2) || \
    !defined(VASK_LOOK_FONT_IBMPLEXMONO_400REGULAR_TTF) || !defined(VASK_LOOK_FONT_PHOSPHOR_TTF)
#error "the font paths come from vask/look/CMakeLists.txt"
#endif
// Stringizing takes two steps: `VASK_LOOK_STR` expands its argument first, so the path itself is
// quoted and not the name of the macro that holds it.
#define VASK_LOOK_STR2(x) #x
#define VASK_LOOK_STR(x) VASK_LOOK_STR2(x)
#define VASK_LOOK_EMBED(sym, path)  \
  ".global " sym "\n"               \
  ".global " sym "_end\n"           \
  ".balign 16\n" sym ":\n"          \
  ".incbin \"" VASK_LOOK_STR(path) "\"\n" sym "_end:\n"

// The last zero byte lies after the final end label, outside the font's size. `.previous` leaves
// the read-only section again for whatever follows.
__asm__(".section .rodata\n"
        VASK_LOOK_EMBED("vask_look_plex_sans", VASK_LOOK_FONT_IBM_PLEX_SANS_LATIN_STANDARD_NORMAL_WOFF2)
        VASK_LOOK_EMBED("vask_look_plex_mono", VASK_LOOK_FONT_IBMPLEXMONO_400REGULAR_TTF)
        VASK_LOOK_EMBED("vask_look_phosphor", VASK_LOOK_FONT_PHOSPHOR_TTF)
        ".byte 0\n"
        ".previous\n");

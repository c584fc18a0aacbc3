// The fallback font, Hack Regular, embedded at build time from Debian's fonts-hack-ttf.
#ifndef VASK_TOOLKIT_HACK_TTF
#error "VASK_TOOLKIT_HACK_TTF must name Hack-Regular.ttf"
#endif
#define VASK_STR2(x) #x
#define VASK_STR(x) VASK_STR2(x)
__asm__(".section .rodata\n"
        ".global vask_toolkit_hack_ttf\n"
        ".global vask_toolkit_hack_ttf_end\n"
        ".balign 16\n"
        "vask_toolkit_hack_ttf:\n"
        ".incbin \"" VASK_STR(VASK_TOOLKIT_HACK_TTF) "\"\n"
        "vask_toolkit_hack_ttf_end:\n"
        ".byte 0\n"
        ".previous\n");

// gui/app/host.hpp: what the program knows of the system it runs on.
#pragma once

namespace corvel_gui {

// The host runs macOS: keycaps and menu chords read the macOS way there (⌘F), plainly elsewhere
// (Ctrl+F), with Control as the command modifier.
#ifdef __APPLE__
inline constexpr bool kMacHost = true;
#else
inline constexpr bool kMacHost = false;
#endif

}  // namespace corvel_gui

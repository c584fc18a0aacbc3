// The base icon set: Phosphor Regular 2.1 code points, then the painted icons.
#include "vask/look/icons.hpp"

namespace vask_look::icons::base {
namespace {

// One row ties an id to what draws it: a character of the icon font, or one of the paint functions
// declared in the header. Row order has no effect, because lookups go through a map and the id
// listing is sorted, but ids must be unique. Similar names can be separate icons: "play" is a font
// character, whereas "transport_play" is painted. The ids are views of string literals, so they
// stay valid for the whole program. Adding or removing a row changes the totals of 139 font and 16
// painted entries that the tests expect.
const Entry kMaster[] = {
    {"chevron", Glyph{0xE136}}, {"chevron_up", Glyph{0xE13C}}, {"chevron_left", Glyph{0xE138}},
    {"chevron_right", Glyph{0xE13A}}, {"close", Glyph{0xE4F6}}, {"search", Glyph{0xE30C}},
    {"eye", Glyph{0xE220}}, {"suppress", Glyph{0xE224}}, {"error", Glyph{0xE4F8}},
    {"warning", Glyph{0xE4E0}}, {"warning_circle", Glyph{0xE4E2}}, {"info", Glyph{0xE2CE}},
    {"help", Glyph{0xE3E8}}, {"check", Glyph{0xE182}}, {"check_circle", Glyph{0xE184}},
    {"settings", Glyph{0xE272}}, {"settings_profile", Glyph{0xE4CC}}, {"sliders", Glyph{0xE434}},
    {"plus", Glyph{0xE3D4}}, {"minus", Glyph{0xE32A}}, {"dots", Glyph{0xE1FE}},
    {"shield", Glyph{0xE40A}}, {"folder", Glyph{0xE24A}}, {"folder_open", Glyph{0xE256}},
    {"folder_dashed", Glyph{0xE8F8}}, {"delete", Glyph{0xE4A6}}, {"copy", Glyph{0xE1CA}},
    {"paste", Glyph{0xE196}}, {"cut", Glyph{0xEAE0}}, {"export", Glyph{0xEAF0}},
    {"import", Glyph{0xE010}}, {"download", Glyph{0xE20C}}, {"undo", Glyph{0xE08A}},
    {"redo", Glyph{0xE08C}}, {"home", Glyph{0xE2C2}}, {"save", Glyph{0xE248}},
    {"new", Glyph{0xE236}}, {"documents", Glyph{0xE710}}, {"list", Glyph{0xE2F0}},
    {"list_bullets", Glyph{0xE2F2}}, {"grid", Glyph{0xE296}}, {"bug_report", Glyph{0xE5F4}},
    {"donate", Glyph{0xE2A8}}, {"support", Glyph{0xE63A}}, {"refresh", Glyph{0xE094}},
    {"reset", Glyph{0xE096}}, {"history", Glyph{0xE1A0}}, {"hourglass", Glyph{0xE2B2}},
    {"send", Glyph{0xE396}}, {"rename", Glyph{0xE3B4}}, {"filter", Glyph{0xE266}},
    {"star", Glyph{0xE46A}}, {"lock", Glyph{0xE2FA}}, {"unlock", Glyph{0xE306}},
    {"sun", Glyph{0xE472}}, {"moon", Glyph{0xE330}}, {"inspect", Glyph{0xE238}},
    {"prefs_appearance", Glyph{0xE6C8}}, {"prefs_layout", Glyph{0xE6D6}},
    {"prefs_navigation", Glyph{0xE332}}, {"prefs_shortcuts", Glyph{0xE2D8}},
    {"prefs_agents", Glyph{0xE762}}, {"prefs_updates", Glyph{0xE1AC}},
    {"prefs_privacy", Glyph{0xE40C}}, {"play", Glyph{0xE3D0}}, {"pause", Glyph{0xE39E}},
    {"stop", Glyph{0xE46C}}, {"skip_back", Glyph{0xE5A4}}, {"skip_forward", Glyph{0xE5A6}},
    {"fit", Glyph{0xE0A2}}, {"fit_width", Glyph{0xE534}}, {"fit_content", Glyph{0xE626}},
    {"fit_selection", Glyph{0xE69A}}, {"previous_view", Glyph{0xE024}},
    {"corners_out", Glyph{0xE1D0}}, {"zoom_in", Glyph{0xE310}}, {"zoom_out", Glyph{0xE30E}},
    {"cursor", Glyph{0xE1DC}}, {"pan", Glyph{0xE57C}}, {"hand_palm", Glyph{0xE57E}},
    {"text", Glyph{0xE48A}}, {"nodes", Glyph{0xEE64}}, {"pen", Glyph{0xE3AA}},
    {"bezier", Glyph{0xEB00}}, {"line_segment", Glyph{0xE6D2}}, {"crosshair", Glyph{0xE1D6}},
    {"target", Glyph{0xE47C}}, {"select_all", Glyph{0xE746}}, {"magnet", Glyph{0xE680}},
    {"ruler", Glyph{0xE6B8}}, {"magic_wand", Glyph{0xE6B6}}, {"sparkle", Glyph{0xE6A2}},
    {"flip_horizontal", Glyph{0xED6A}}, {"flip_vertical", Glyph{0xED6C}},
    {"rotate_left", Glyph{0xE038}}, {"rotate_right", Glyph{0xE036}}, {"arrow_up", Glyph{0xE08E}},
    {"arrow_down", Glyph{0xE03E}}, {"arrow_line_up", Glyph{0xE066}},
    {"arrow_line_down", Glyph{0xE05C}}, {"align_left", Glyph{0xE50E}},
    {"align_center_horizontal", Glyph{0xE50A}}, {"align_right", Glyph{0xE510}},
    {"align_top", Glyph{0xE512}}, {"align_center_vertical", Glyph{0xE50C}},
    {"align_bottom", Glyph{0xE506}}, {"intersect", Glyph{0xE2D2}}, {"unite", Glyph{0xE87E}},
    {"subtract", Glyph{0xEBD6}}, {"exclude", Glyph{0xE882}}, {"link", Glyph{0xE2E2}},
    {"link_break", Glyph{0xE2E4}}, {"branch", Glyph{0xE278}}, {"stack", Glyph{0xE466}},
    {"rectangle", Glyph{0xE3F0}}, {"square", Glyph{0xE45E}}, {"circle", Glyph{0xE18A}},
    {"hexagon", Glyph{0xE2AE}}, {"polygon", Glyph{0xE6D0}}, {"shapes", Glyph{0xEC5E}},
    {"squares_four", Glyph{0xE464}}, {"image", Glyph{0xE2CA}}, {"printer", Glyph{0xE3DC}},
    {"path", Glyph{0xE39C}}, {"hash", Glyph{0xE2A2}}, {"needle", Glyph{0xE82E}},
    {"seal", Glyph{0xE604}}, {"users", Glyph{0xE4D6}}, {"thermometer", Glyph{0xE5C6}},
    {"baseball_cap", Glyph{0xEA28}}, {"t_shirt", Glyph{0xE670}}, {"drop_half", Glyph{0xE566}},
    {"flag", Glyph{0xE244}}, {"flag_checkered", Glyph{0xEA38}}, {"cube", Glyph{0xE1DA}},
    {"cylinder", Glyph{0xE8FC}}, {"spiral", Glyph{0xE9FA}}, {"wave", Glyph{0xEAA0}},
    {"wrench", Glyph{0xE5D4}},
    {"transport_first", Painted{transport_first}},
    {"transport_back", Painted{transport_back}},
    {"transport_forward", Painted{transport_forward}},
    {"transport_last", Painted{transport_last}},
    {"transport_play", Painted{transport_play}},
    {"transport_pause", Painted{transport_pause}},
    {"caption_minimize", Painted{caption_minimize}},
    {"caption_maximize", Painted{caption_maximize}},
    {"caption_restore", Painted{caption_restore}},
    {"caption_close", Painted{caption_close}},
    {"badge_lock", Painted{badge_lock}},
    {"badge_pin", Painted{badge_pin}},
    {"pin", Painted{pin}},
    {"unpin", Painted{unpin}},
    {"cross", Painted{cross}},
    {"breadcrumb", Painted{breadcrumb}},
};

// The second name must be an id in the table above; an alias that names another alias is left out
// of the lookup map. The first name must not be an entry's id, because aliases are inserted after
// the master entries and would replace it. For example "zoom" resolves to the character of
// "search", and the result reports "search" as its source.
const Alias kAliases[] = {
    {"zoom", "search"}, {"menu", "list"}, {"open", "folder_open"}, {"restore", "reset"},
    {"update", "refresh"}, {"report", "bug_report"}, {"prefs_general", "sliders"},
    {"chevron_down", "chevron"},
};

}  // namespace

// Construction merely records where the two lists are; the lookup map is filled on the first
// resolve. The constructor is not constexpr, so this object is initialised at program start, and
// static initialisers in other source files must not count on it being ready. The extern
// declaration in the header gives this const object external linkage.
const IconSet SET(kMaster, kAliases);
// The span covers the static array itself, without a copy, so it can be kept for the program's
// lifetime. It fits the first argument of an application's own IconSet, whose extra entries can
// then replace single rows.
std::span<const Entry> entries() { return kMaster; }
// Meant to be passed together with the entries: with a master list that lacks a target such as
// "folder_open", the alias "open" would be dropped unless the extra entries supply that id.
std::span<const Alias> aliases() { return kAliases; }

}  // namespace vask_look::icons::base

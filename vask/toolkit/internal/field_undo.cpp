#include "vask/toolkit/internal/field_undo.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "vask/base/utf8.hpp"
#include "vask/toolkit/internal/edit_proxies.hpp"

namespace vask_toolkit::field_undo {

namespace {

ImStb::StbUndoState* undo_state() {
  ImGuiInputTextState* st = ImGui::GetInputTextState(ImGui::GetActiveID());
  return st ? &st->Stb.undostate : nullptr;
}

std::vector<ImWchar> units(std::string_view s) {
  std::vector<ImWchar> out;
  for (size_t i = 0; i < s.size();) out.push_back(static_cast<ImWchar>(EditProxies::next(s, i)));
  return out;
}

// No room for the step: the history goes rather than a step that takes back the wrong text.
void forget(ImStb::StbUndoState& u) {
  u.undo_point = 0;
  u.undo_char_point = 0;
  u.redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  u.redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
}

}  // namespace

void record_tail(int where, std::string_view before, std::string_view after) {
  ImStb::StbUndoState* u = undo_state();
  if (!u || before == after) return;
  const std::vector<ImWchar> old = units(before);
  const int old_len = static_cast<int>(old.size()), new_len = static_cast<int>(units(after).size());
  // As a step of the editor's own: the redo steps go, and the step replaces old_len
  // characters at `where` by new_len.
  u->redo_point = STB_TEXTEDIT_UNDOSTATECOUNT;
  u->redo_char_point = STB_TEXTEDIT_UNDOCHARCOUNT;
  if (u->undo_point >= STB_TEXTEDIT_UNDOSTATECOUNT || u->undo_char_point + old_len > STB_TEXTEDIT_UNDOCHARCOUNT) {
    forget(*u);
    if (old_len > STB_TEXTEDIT_UNDOCHARCOUNT) return;
  }
  ImStb::StbUndoRecord& r = u->undo_rec[u->undo_point++];
  r.where = where;
  r.insert_length = old_len;  // put back on undo
  r.delete_length = new_len;  // taken away on undo
  r.char_storage = old_len ? u->undo_char_point : -1;
  for (int i = 0; i < old_len; ++i) u->undo_char[u->undo_char_point++] = old[static_cast<size_t>(i)];
}

void cut_at_end(int kept, int cut) {
  ImStb::StbUndoState* u = undo_state();
  if (!u || cut <= 0) return;
  // The last steps wrote the characters now gone, at the end: they write fewer.
  int len = kept + cut;
  while (cut > 0 && u->undo_point > 0) {
    ImStb::StbUndoRecord& r = u->undo_rec[u->undo_point - 1];
    if (r.where + r.delete_length != len || r.delete_length == 0) break;
    const int take = std::min(cut, r.delete_length);
    r.delete_length -= take;
    len -= take;
    cut -= take;
    if (r.delete_length == 0 && r.insert_length == 0) --u->undo_point;
  }
  if (cut > 0) forget(*u);  // characters the steps didn't write went too
}

}  // namespace vask_toolkit::field_undo

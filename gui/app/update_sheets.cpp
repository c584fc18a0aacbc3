// The About sheet, the Updates sheet and the notice after an update, with the support bundle.
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

#include "core/support/bundle.hpp"
#include "gui/app/app.hpp"
#include "gui/app/host.hpp"
#include "gui/kit/file_dialog.hpp"
#include "gui/theme/sheet.hpp"
#include "gui/theme/theme.hpp"
#include "gui/updater/updater.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/toolkit/tooltip.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/swatches.hpp"
#include "vask/update/legacy.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
namespace tk = vask_toolkit;
using updater::Decision;
using updater::Download;

namespace {

// Draws the About sheet, the Updates sheet and the sheet after an update, and writes the support
// bundle. The three dialog methods work alike: closures for body and footer draw the widgets and
// note clicks in local flags, theme::sheet() runs them, and the method acts on the flags once it
// returns. The closures capture those locals by reference, so they must not be kept beyond the
// call. Whether a sheet is open lives in the App's about_open, updates_open and after_update_open,
// which other App methods also set; checks, downloads and restarts are passed on to the updater or
// to restart_to_update().
tk::LayoutJob ink(std::string text, float size, tk::Color colour) {
  return tk::LayoutJob::single(std::move(text), {tk::FontId{size, "Proportional"}, colour});
}

// Reads the current tokens on every call, so a change of theme shows with the next drawing; don't
// keep the result in a static.
tk::Color dim() { return vask_theme::to_toolkit(vask_theme::Tokens::current().form_dim); }

tk::Color tone(vask_theme::Color c) {
  return vask_theme::to_toolkit(vask_ui::actions::tone_ink(vask_theme::Tokens::current(), c));
}

// A link that leaves through the frame's link handling.
void link(tk::Ui& ui, std::string_view label, std::string url) {
  const tk::Response r = tk::Button(ink(std::string(label), 13, theme::current().accent_ink)).frame(false).small().show(ui);
  // A link, not a button, to assistive tools, and the hand over it as over any link.
  if (tk::Node* n = tk::a11y_node_mut(ui.ctx(), r.id)) n->role = tk::Role::Link;
  if (r.hovered && r.enabled) ui.ctx().set_cursor(tk::CursorIcon::PointingHand);
  // Only queues the address in the frame's output; the page is opened by whoever handles that
  // output.
  if (r.clicked()) ui.ctx().output_mut().open_urls.push_back(std::move(url));
}

// The code point lies in Unicode's private use area, so it shows as a symbol only where the font
// has a glyph for it.
const std::string kErrorGlyph = "\xee\x93\xa0";  // U+E4E0

}  // namespace

// Units are decimal. Below a million bytes the size is rounded up, so one byte reads 1 KB and
// 1,500 bytes read 2 KB; 0 stays 0 KB, and 999,999 bytes read 1000 KB.
std::string update_size(uint64_t bytes) {
  if (bytes < 1'000'000) return fmt::format("{} KB", (bytes + 999) / 1000);
  // Rounds to the nearest whole megabyte, in the default rounding mode with halves going to the
  // even number: 1,500,000 and 2,500,000 bytes both give 2.
  return fmt::format("{} MB", std::nearbyint(static_cast<double>(bytes) / 1'000'000));
}

void App::about_dialog(tk::Context& ctx) {
  const vask_product::Product& product = vask_product::tavelon();
  bool close = false, save_bundle = false, check = false;
  theme::SheetContent content;
  content.body = [&](tk::Ui& ui) {
    ui.horizontal([&](tk::Ui& row) {
      theme::mark(row, 56);
      row.vertical([&](tk::Ui& col) {
        tk::LayoutJob name = theme::strong(product.name);
        // The size is set on every section of the job, since a section left out would keep its own
        // size within the same line.
        for (auto& section : name.sections) section.format.font.size = 21;
        theme::job_label(col, std::move(name));
        theme::job_label(col, ink("Version " + product.version, 13, theme::current().muted));
        theme::job_label(col, ink("Made by " + product.maker + ".", 11, theme::current().muted));
        return 0;
      });
      return 0;
    });
    ui.add_space(4);
    tk::label(ui, "RIP software for Rezura DTF and eco-solvent printers with Hoson boards and PrintExp.");
    theme::job_label(ui, ink(product.name + " is made by " + product.maker +
                                 ". It is not made, sold or supported by Rezura, Epson, Hosonsoft or RIIN.",
                             13, theme::current().muted));
    ui.add_space(4);
    // Only the visible label loses the scheme; the link below still gets the full address.
    std::string site = product.website;
    while (site.rfind("https://", 0) == 0) site.erase(0, 8);
    link(ui, site, product.website);
    link(ui, product.support_email, "mailto:" + product.support_email);
    theme::job_label(
        ui, ink("Third-party parts and their licences: THIRD_PARTY.md next to the program.", 13, theme::current().muted));
    ui.add_space(4);
    // Bound to the App's own member, so the choice outlasts the sheet and is read when the bundle
    // is written.
    theme::checkbox(ui, "Include the artwork of recent jobs in the support bundle", bundle_artwork);
  };
  content.footer_left = [&](tk::Ui& ui) {
    if (theme::button(ui, "Save a support bundle", "folder").clicked()) save_bundle = true;
    if (theme::button(ui, "Check for updates…", "refresh").clicked()) check = true;
  };
  content.footer_right = [&](tk::Ui& ui) {
    if (theme::button(ui, "Close", "close").clicked()) close = true;
  };
  const bool dismissed = theme::sheet(ctx, "about", "info", "About Tavelon", theme::SheetMode::dismissable, 1.75f, content);
  // Saving leaves the About sheet open, unlike the check below.
  if (save_bundle) save_support_bundle();
  // check_updates() raises updates_open, so the About sheet gives way to the Updates sheet, which
  // shows the progress and the result.
  if (check) {
    check_updates();
    about_open = false;
  } else if (dismissed || close) {
    about_open = false;
  }
}

void App::updates_dialog(tk::Context& ctx) {
  const vask_product::Product& product = vask_product::tavelon();
  if (!updater) {
    // An App without an updater (tests) still answers the command with a sheet that closes.
    bool close = false;
    theme::SheetContent content;
    content.body = [&](tk::Ui& ui) {
      theme::job_label(ui, ink(fmt::format("This is {} {}.", product.name, product.version), 13, dim()));
    };
    content.footer_right = [&](tk::Ui& ui) { close = theme::button(ui, "Close", "close").clicked(); };
    // The sheet call stands left of the || on purpose: it runs the footer closure that sets close,
    // which is read only afterwards. Swapped, a click on Close would be missed.
    if (theme::sheet(ctx, "updates", "prefs_updates", "Updates", theme::SheetMode::dismissable, 2.0f, content) || close)
      updates_open = false;
    return;
  }
  updater::Updater& u = *updater;
  bool close = false, restart = false, check_now = false, save = false;
  // Filled by a click with a copy of the release, so the download starts after the sheet is drawn
  // and not in the middle of it.
  std::optional<vask_update::manifest::Manifest> fetch;
  // Taken once, so the body and the footer go by the same state within a frame even if the
  // download moves on meanwhile.
  const Download d = u.download();
  const bool available = u.decision && u.decision->kind == Decision::Kind::Available;
  const tk::Color error = tone(vask_theme::Tokens::current().error);

  theme::SheetContent content;
  content.body = [&](tk::Ui& ui) {
    theme::job_label(ui, ink(fmt::format("This is {} {}.", product.name, product.version), 13, dim()));
    // The download's state comes before the decision: once a release is loading, failed or ready,
    // the sheet says so, although the decision may still call it available. The decision's own
    // branches are reached only when none of these three holds.
    if (d.holds<Download::Downloading>()) {
      const auto& g = d.as<Download::Downloading>();
      tk::label(ui, fmt::format("Downloading {}…", g.version));
      // The total is raised to at least 1, so an unknown size of 0 gives an empty bar and not a
      // division by zero. 42 of 100 bytes give 0.42.
      vask_ui::swatches::progress(ui, "Download",
                                  static_cast<float>(static_cast<double>(g.done) / std::max<uint64_t>(g.total, 1)));
    } else if (d.holds<Download::Failed>()) {
      theme::job_label(ui, ink(kErrorGlyph + "  " + d.as<Download::Failed>().text, 13, error));
    } else if (d.holds<Download::Ready>()) {
      const auto& r = d.as<Download::Ready>().release;
      tk::label(ui, fmt::format("Version {} is downloaded and ready.", r.version));
      if (!r.notes.empty()) theme::job_label(ui, ink(r.notes, 13, dim()));
    } else if (available) {
      const auto& r = u.decision->release;
      tk::label(ui, fmt::format("Version {} is available ({}).", r.version, update_size(r.size)));
    } else if (u.decision && u.decision->kind == Decision::Kind::Manual) {
      const auto& r = u.decision->release;
      tk::label(ui, fmt::format("Version {} is available. This copy can't install it by itself.", r.version));
      std::string page = product.website + "/download";
      // The feed's own link is used only when it is for the very version named above; otherwise
      // the product's general download page stands.
      if (u.inner.legacy && u.inner.legacy->app.version == r.version && !u.inner.legacy->app.url.empty())
        page = u.inner.legacy->app.url;
      link(ui, "Open the download page", page);
    } else {
      // Seen only without an update to offer. When one is already known, a running check shows
      // just as the footer's spinner.
      tk::label(ui, u.checking() ? "Checking…" : "No update to install.");
    }
    // Stands beside whatever state is shown above, since a check or a restart can fail while a
    // download is ready.
    if (u.problem) theme::job_label(ui, ink(kErrorGlyph + "  " + *u.problem, 13, error));
    ui.add_space(4);
    vask_ui::sections::divider(ui, "updates-settings");
    ui.add_space(2);
    // A reference, so the checkboxes edit the updater's settings in place and a change counts from
    // this frame on; save only decides whether they are also stored.
    vask_update::Settings& s = u.inner.settings;
    if (theme::checkbox(ui, "Check for updates automatically", s.auto_check).changed) save = true;
    ui.scope([&](tk::Ui& dl) {
      // The scope keeps the greying to this one checkbox. Its value isn't touched, so the earlier
      // choice is back when automatic checks are turned on again. Installing on quit stays usable,
      // as it works for a download started by hand too.
      dl.set_enabled(s.auto_check);
      if (theme::checkbox(dl, "Download updates in the background", s.auto_download).changed) save = true;
      return 0;
    });
    if (theme::checkbox(ui, "Install downloaded updates when I quit", s.install_on_quit).changed) save = true;
    if (s.auto_check) {
      // The address a check reads: the environment's when it names one.
      std::string feed = u.inner.config->legacy ? vask_update::legacy::feed_url_for(*u.inner.config->legacy).url : std::string();
      // Shows the address without its scheme; one that has no "://" is shown as it is.
      if (const auto at = feed.find("://"); at != std::string::npos) feed.erase(0, at + 3);
      theme::job_label(ui, ink("When Tavelon opens and once a day; it installs one only when you say so. Checking reads " +
                                   feed + " and sends nothing about you or your work.",
                               11, dim()));
    } else {
      // macOS has the application's own menu; elsewhere the command is in the Help menu.
      theme::job_label(ui, ink(kMacHost ? "Tavelon won't look for updates by itself. This version keeps working; choose "
                                          "Check for Updates… in the Tavelon menu whenever you want to look."
                                        : "Tavelon won't look for updates by itself. This version keeps working; choose "
                                          "Check for updates… in the Help menu whenever you want to look.",
                               11, dim()));
    }
    if (u.last_check)
      theme::job_label(ui, ink(fmt::format("Last checked {}: {}", updater::time(static_cast<int64_t>(u.last_check->at)),
                                           u.last_check->line),
                               11, dim()));
  };
  content.footer_right = [&](tk::Ui& ui) {
    const std::string glyph = "refresh";
    // The primary action rightmost, as in every other sheet.
    if (theme::button(ui, "Close", "close").clicked()) close = true;
    // At most one primary action is drawn. While a download runs there is none, and the two that
    // fetch need an available decision, because the release to load comes from it.
    if (d.holds<Download::Ready>()) {
      if (theme::primary_button(ui, "Restart to update", glyph, true).clicked()) restart = true;
    } else if (d.holds<Download::Failed>() && available) {
      if (theme::primary_button(ui, "Try the download again", glyph, true).clicked()) fetch = u.decision->release;
    } else if (d.holds<Download::Idle>() && available) {
      if (theme::primary_button(ui, "Download update", glyph, true).clicked()) fetch = u.decision->release;
    }
  };
  content.footer_left = [&](tk::Ui& ui) {
    if (theme::button(ui, "Check now", "refresh").clicked()) check_now = true;
    // Drawn after the button, so it appears to the right of it; its text serves as the accessible
    // name.
    if (u.checking()) theme::spinner(ui, dim(), 16, "Checking for updates");
  };
  if (theme::sheet(ctx, "updates", "prefs_updates", "Updates", theme::SheetMode::dismissable, 2.0f, content))
    close = true;
  // Stored once after the sheet is done, however many boxes changed in the frame.
  if (save) u.save_settings();
  if (check_now) {
    updates_open = true;
    // The old message goes first, or it would stand beside the new check as if it came from it.
    u.problem.reset();
    u.check(true);
  }
  if (fetch) u.start_download(*fetch);
  // When the hand-over is refused, restart_to_update() puts the reason in the updater's problem
  // and raises updates_open, so this sheet shows it. While a RIP or the hot folders are busy it
  // only marks the restart as waiting.
  if (restart) restart_to_update(ctx);
  // Comes last, so closing wins over anything above that raised the flag. It stops neither a check
  // nor a download.
  if (close) updates_open = false;
}

void App::after_update_dialog(tk::Context& ctx) {
  // The flag can be up without any facts to show; it is lowered here so that no empty sheet
  // appears.
  if (!updater || !updater->after_update) {
    after_update_open = false;
    return;
  }
  const vask_product::Product& product = vask_product::tavelon();
  // Refers into the updater's facts, as in and back do, so none of them may be used after the
  // reset at the end.
  const auto& what = updater->after_update->what;
  const auto* in = std::get_if<vask_update::helper::AfterUpdate::Installed>(&what);
  // The body reads back without a test whenever in is null, so the facts must be either Installed
  // or Failed. A third kind would need a branch of its own here and in updates_tick().
  const auto* back = std::get_if<vask_update::helper::AfterUpdate::Failed>(&what);
  bool closed = false;
  theme::SheetContent content;
  content.body = [&](tk::Ui& ui) {
    if (in) {
      theme::job_label(ui, ink("From " + in->from + ". Your settings and layouts are as they were.", 13, dim()));
      if (!in->notes.empty()) {
        ui.add_space(4);
        theme::strong_label(ui, "What's new");
        tk::label(ui, in->notes);
      }
    } else {
      theme::job_label(ui, ink(back->failure, 13, tone(vask_theme::Tokens::current().warning)));
      // After a rollback the running program is the old one again, so its own version is the right
      // one to name.
      theme::job_label(
          ui, ink(fmt::format("This is {} {}, as before. Nothing else changed.", product.name, product.version), 13,
                  dim()));
    }
  };
  content.footer_right = [&](tk::Ui& ui) {
    if (theme::primary_button(ui, "OK", "check_circle", true).clicked()) closed = true;
  };
  // After a finished install the program running is the new one, so its own version is the one
  // updated to.
  const std::string title = in ? "Updated to " + product.version : "The update didn't finish";
  if (theme::sheet(ctx, "after-update", in ? "check_circle" : "warning", title, theme::SheetMode::dismissable, 1.75f,
                   content))
    closed = true;
  if (closed) {
    // The facts must go along with the flag: updates_tick() raises after_update_open whenever
    // there are facts, so lowering the flag alone would bring the sheet back.
    updater->after_update.reset();
    after_update_open = false;
  }
}

void App::save_support_bundle() {
  const vask_product::Product& product = vask_product::tavelon();
  kit::FileQuestion q{.save = true,
                      .title = "Save the support bundle",
                      .filters = {{"Zip", {"zip"}}},
                      .start_dir = std::nullopt,
                      .env_answer = std::nullopt,
                      .file_name = vask_product::text::lower(product.name) + "-support.zip"};
  // When the variable is set, even to an empty text, its value goes along as the answer to the
  // question; unset, env_answer stays empty.
  if (const char* v = std::getenv("CORVEL_GUI_BUNDLE")) q.env_answer = std::string(v);
  // The paths and the artwork choice are read when the answer arrives, not when the question is
  // asked, so changes made in between count. The closure holds this, so the App has to outlive the
  // question.
  dialogs.ask(std::move(q), workflow != nullptr, [this, &product](const fs::path& to) {
    corvel_core::support::BundleOptions o;
    o.printer_path = printer_path;
    o.media_path = media_path;
    o.output_dir = out_dir;
    o.include_artwork = bundle_artwork;
    // A failed write ends up as a message in problem and doesn't escape into the dialog code that
    // runs this closure; status keeps its former text then.
    try {
      const auto files = corvel_core::support::write_bundle(to, o);
      status = fmt::format("Saved the support bundle ({} files) to {}. Email it to {}.", files.size(),
                           vask_product::text::utf8_lossy(to.native()), product.support_email);
    } catch (const std::exception& e) {
      problem = "Could not save the support bundle: " + chain(e);
    }
  });
}

}  // namespace corvel_gui::app

/*
 * Decides whether a job already printed can be cut on another cutter, and produces the new
 * cutter's data if so. The record made at planning time keeps the registration, ink and media kind
 * the marks were printed with. A later request is checked against that record first, then against
 * the page length, and only then does the driver prepare and encode the plan. Refusals come back
 * as sentences for the user, which reencode turns into errors. Loading a stored plan stands apart
 * from these checks.
 */
#include "core/cutter/printed/printed.hpp"

#include <fmt/format.h>

#include "core/cutter/config/config.hpp"
#include "core/cutter/driver/driver.hpp"

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::cutter::printed {

namespace {

using registration::MarkChannel;
using registration::MarkSystem;
using registration::Registration;

// Ends every refusal here; the tests compare whole messages, so its wording is fixed there too.
constexpr std::string_view kAgain = "Print the job again for it.";

// The words fit both "printed with ..." and "reads ...", so a new entry must read well after
// either. The return after the switch covers a value that matches no case.
std::string_view system_words(MarkSystem s) {
  switch (s) {
    case MarkSystem::None: return "no marks";
    case MarkSystem::CornerSquares: return "four corner squares";
    case MarkSystem::PointsQr: return "four points and a QR code";
    case MarkSystem::GraphtecArms: return "Graphtec ARMS marks";
    case MarkSystem::SummaOposX: return "Summa OPOS X marks";
    case MarkSystem::RolandCrop: return "Roland crop marks";
  }
  return "no marks";
}

std::string_view channel_words(MarkChannel c) {
  switch (c) {
    case MarkChannel::Black: return "black";
    case MarkChannel::White: return "white";
    case MarkChannel::WhiteUnderBlack: return "white under black";
  }
  return "black";
}

}  // namespace

// Corner squares and points with a QR code are described by their sizes, since two cutters can
// share the system and differ in the numbers. The other systems get their name alone. Squares of 5
// and 2.5 give "5 mm squares 2.5 mm clear".
std::string describe(const Registration& r) {
  if (const auto* c = r.get<Registration::CornerSquares>()) {
    return fmt::format("{} mm squares {} mm clear", vask_base::fmt_f64(c->size_mm), vask_base::fmt_f64(c->gap_mm));
  }
  if (const auto* p = r.get<Registration::PointsQr>()) {
    return fmt::format("{} mm points {} mm out, a {} mm code", vask_base::fmt_f64(p->mark.size_mm),
                       vask_base::fmt_f64(p->mark.outset_mm), vask_base::fmt_f64(p->code.size_mm));
  }
  return std::string(system_words(r.system()));
}

PrintedMarks PrintedMarks::of(const caps::CutterCaps& caps, std::optional<std::string> media_kind,
                              const plan::CutPlan& plan) {
  PrintedMarks p;
  p.registration = caps.registration;
  // The ink is looked up before the next line moves media_kind away; swapped, the lookup would see
  // a moved-from string.
  p.ink = caps.mark_ink.for_kind(media_kind ? std::optional<std::string_view>(*media_kind) : std::nullopt);
  p.media_kind = std::move(media_kind);
  p.marks = plan.marks;
  return p;
}

// The checks run from coarse to fine, so the message names the broadest difference: the system,
// then its settings, then the ink.
std::optional<std::string> PrintedMarks::read_by(const caps::CutterCaps& caps) const {
  if (registration.system() != caps.registration.system()) {
    return fmt::format("This job was printed with {}; {} reads {}. {}", system_words(registration.system()),
                       caps.name, system_words(caps.registration.system()), kAgain);
  }
  if (!(registration == caps.registration)) {
    return fmt::format("This job's marks ({}) aren't the ones {} reads ({}). {}", describe(registration), caps.name,
                       describe(caps.registration), kAgain);
  }
  // With no marks on the sheet there is no ink to read, so this must come before the ink check.
  if (registration.system() == MarkSystem::None) return std::nullopt;
  // The new cutter's own ink table is asked about the media the job was printed on. Only the
  // channel is compared below; a different ink percentage alone isn't refused.
  const registration::MarkInk& theirs =
      caps.mark_ink.for_kind(media_kind ? std::optional<std::string_view>(*media_kind) : std::nullopt);
  if (theirs.channel == ink.channel) return std::nullopt;
  return fmt::format("This job's marks were printed in {}; {} reads them in {} on {} media. {}",
                     channel_words(ink.channel), caps.name, channel_words(theirs.channel),
                     media_kind ? *media_kind : std::string("this"), kAgain);
}

// Marks are checked first. The length check applies only to paged marks and a cutter with a known
// page length.
std::optional<std::string> reencode_refusal(const PrintedMarks& printed, const plan::CutPlan& plan,
                                            const caps::CutterCaps& caps, const filter::FilterSettings& filters) {
  if (std::optional<std::string> refused = printed.read_by(caps)) return refused;
  const std::optional<double> page = caps.bed.length_mm ? caps.bed.length_mm : filters.tile_mm;
  if (!plan.marks.paged || !page) return std::nullopt;
  const double page_mm = *page;
  for (std::size_t i = 0; i < plan.pages.size(); ++i) {
    const double length = plan.pages[i].along_mm.second - plan.pages[i].along_mm.first;
    // The margin of a millionth of a millimetre keeps rounding in the subtraction from refusing a
    // page that just fits. A page from 480 to 1000 is 520 long and is refused at 500.
    if (length > page_mm + 1e-6) {
      return fmt::format("Page {} as printed is {:.0f} mm long, longer than {}'s {:.0f} mm page. {}", i + 1, length,
                         caps.name, page_mm, kAgain);
    }
  }
  return std::nullopt;
}

// The refusal is thrown outside the try block on purpose: ReencodeError is itself a
// vask_base::Error, so inside it the handler would catch it and report Failed instead of Refused.
Reencoded reencode(const PrintedMarks& printed, const plan::CutPlan& plan, const config::CutterConfig& config) {
  if (std::optional<std::string> refused = reencode_refusal(printed, plan, config.caps, config.filters))
    throw ReencodeError(ReencodeError::Kind::Refused, {std::move(*refused)});
  // Re-encoding writes nothing; the driver's file transport only needs a place to name.
  const driver::GenericCutter cutter = driver::file_cutter(config, transport::file::FileOut(".", "reencoded"));
  try {
    Reencoded out;
    out.prepared = cutter.prepare(plan);
    out.encoded = cutter.encode(out.prepared);
    return out;
  } catch (const vask_base::Error& e) {
    // Hands over the whole chain, so the context added on the way up isn't lost.
    throw ReencodeError(ReencodeError::Kind::Failed, e.chain());
  }
}

plan::CutPlan load_plan(const std::filesystem::path& path) {
  // The context wraps both reading and parsing, so either error names the file. The path is
  // converted with replacement characters because a file name needn't be UTF-8, while the message
  // should be.
  plan::CutPlan p = vask_base::with_context(fmt::format("reading {}", vask_product::text::utf8_lossy(path.native())), [&] {
    // Read as text: bytes that aren't UTF-8 fail the reading, wherever they are.
    return plan::CutPlan::from_json(vask_base::read_text(path));
  });
  // Runs outside the context above, so a validation message doesn't name the file.
  p.validate();
  return p;
}

}  // namespace corvel_core::cutter::printed

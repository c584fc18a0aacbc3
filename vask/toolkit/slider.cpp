#include "vask/toolkit/slider.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "vask/toolkit/painter.hpp"

namespace vask_toolkit {

namespace {

// Position 0..1 of v on a track from lo to hi (lo < hi).
double ratio_linear(double v, double lo, double hi) { return std::clamp((v - lo) / (hi - lo), 0.0, 1.0); }

// Logarithmic: magnitudes below `eps` sit at zero; a range across zero splits the track
// between its two sides by their spans of magnitude.
struct LogMap {
  double lo, hi, eps;
  double side(double a) const { return std::fabs(a) > eps ? std::log(std::fabs(a) / eps) : 0.0; }
  double zero() const {
    if (lo >= 0) return 0;
    if (hi <= 0) return 1;
    const double n = side(lo), p = side(hi);
    return n + p > 0 ? n / (n + p) : 0.5;
  }
  double ratio(double v) const {
    v = std::clamp(v, lo, hi);
    if (lo > 0 || hi < 0) {  // one sign: plain log interpolation
      const double a = std::fabs(lo), b = std::fabs(hi);
      const double t = std::log(std::fabs(v) / a) / std::log(b / a);
      return std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    }
    const double z = zero();
    if (std::fabs(v) <= eps) return z;
    if (v > 0) return z + (1 - z) * side(v) / side(hi);
    return z - z * side(v) / side(lo);
  }
  double value(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (lo > 0 || hi < 0) {
      const double a = std::fabs(lo), b = std::fabs(hi);
      const double m = a * std::pow(b / a, t);
      return lo < 0 ? -m : m;
    }
    const double z = zero();
    if (t > z && hi > eps) return eps * std::exp((t - z) / (1 - z) * side(hi));
    if (t < z && lo < -eps) return -eps * std::exp((z - t) / z * side(lo));
    return 0;
  }
};

// The map of the track lo..hi, its magnitudes kept within `largest`.
LogMap log_map(double lo, double hi, double eps, double largest) {
  LogMap m{std::max(lo, -largest), std::min(hi, largest), eps > 0 ? eps : 1e-6};
  if (m.lo == 0) m.lo = 0;  // no signed zero games
  return m;
}

// The shortest decimal in [a, b] (a <= b), else their middle.
double shortest_between(double a, double b) {
  if (!(a <= b)) return a;
  for (int d = 0; d <= 15; ++d) {
    const double k = std::pow(10.0, d);
    const double c = std::round((a + b) / 2 * k) / k;
    if (c >= a && c <= b) return c;
  }
  return (a + b) / 2;
}

std::string two_decimals(double v, DecimalRange) {
  return fmt::format("{:.2f}", v);
}

}  // namespace

double Slider::ratio_of(double v) const {
  if (start_ == end_) return 0;
  const double lo = std::min(start_, end_), hi = std::max(start_, end_);
  double t;
  if (log_) {
    t = log_map(lo, hi, integer_ ? 1.0 : smallest_, largest_).ratio(v);
  } else {
    t = ratio_linear(v, lo, hi);
  }
  return start_ <= end_ ? t : 1 - t;
}

double Slider::value_at(double t) const {
  if (start_ == end_) return start_;
  const double lo = std::min(start_, end_), hi = std::max(start_, end_);
  if (start_ > end_) t = 1 - t;
  if (log_) {
    return log_map(lo, hi, integer_ ? 1.0 : smallest_, largest_).value(t);
  }
  return lo + (hi - lo) * std::clamp(t, 0.0, 1.0);
}

double Slider::round_step(double v) const {
  // A negative step marks the same values as its size.
  const double s = integer_ ? 1.0 : std::fabs(step_);
  if (!(s > 0) || !std::isfinite(s)) return v;
  const double k = std::round((v - start_) / s);
  const double r = start_ + k * s;
  return std::isfinite(r) ? r : v;
}

double Slider::clamp(double v) const {
  if (std::isnan(v)) return v;
  return std::clamp(v, std::min(start_, end_), std::max(start_, end_));
}

Slider::Shown Slider::show(Ui& ui) {
  Context& ctx = ui.ctx();
  const Spacing& sp = ui.style().spacing;
  const float width = std::max(0.0f, width_.value_or(sp.slider_width));
  const float height = sp.interact_size.y;

  if (clamping_ == SliderClamping::Always) {
    const double c = clamp(*value_);
    if (!std::isnan(c)) *value_ = c;
  }

  Response r = ui.allocate_response({width, height}, Sense::click_and_drag());
  const Rect track = r.rect;
  const float radius = track.height() / 2.5f;
  const float x_lo = track.min.x + std::min(radius, track.width() / 2);
  const float x_hi = track.max.x - std::min(radius, track.width() / 2);

  bool changed = false;
  auto set = [&](double v) {
    v = clamp(round_step(v));
    if (std::isnan(v) || v == *value_) return;
    *value_ = v;
    changed = true;
  };
  auto value_at_x = [&](float x) { return value_at(x_hi > x_lo ? (x - x_lo) / (x_hi - x_lo) : 0.0); };

  const bool pointed = r.is_pointer_button_down_on() || r.dragged || r.drag_started || r.clicks[0];
  if (pointed) {
    if (auto p = ctx.input().pointer()) {
      double v = value_at_x(p->x);
      if (smart_aim_ && !integer_) {
        const float half = 0.5f / std::max(ctx.pixels_per_point(), 0.01f);
        double a = value_at_x(p->x - half), b = value_at_x(p->x + half);
        if (a > b) std::swap(a, b);
        v = shortest_between(a, b);
      }
      set(v);
    }
    if (!ctx.has_focus(r.id)) ctx.request_focus(r.id);
  }
  // A value handed over by accessibility (a script's `set`) is read by the slider's own parser,
  // else as a plain number: a slider without a value box takes one too.
  if (auto typed = ctx.a11y_set_value(r.id)) {
    std::optional<double> v;
    if (parse_) {
      v = parse_(*typed);
    } else {
      double d = 0;
      const char* end = typed->data() + typed->size();
      if (auto [at, ec] = std::from_chars(typed->data(), end, d); ec == std::errc() && at == end) v = d;
    }
    if (v) set(*v);
  }

  // The toolkit's own stepping: the step, else a hundredth of the track.
  if (ctx.has_focus(r.id) && r.enabled) {
    auto& events = ctx.input_mut().events_mut();
    for (auto it = events.begin(); it != events.end();) {
      const auto* k = std::get_if<event::Key>(&*it);
      int dir = 0;
      if (k && k->pressed) {
        if (k->key == Key::ArrowRight || k->key == Key::ArrowUp) dir = 1;
        if (k->key == Key::ArrowLeft || k->key == Key::ArrowDown) dir = -1;
      }
      if (dir == 0) {
        ++it;
        continue;
      }
      const double s = integer_ ? 1.0 : step_;
      if (s > 0 && std::isfinite(s)) {
        set(*value_ + (start_ <= end_ ? dir : -dir) * s);
      } else {
        set(value_at(ratio_of(*value_) + dir * 0.01));
      }
      it = events.erase(it);
    }
  }
  if (changed) r.mark_changed();

  Shown out{r, track, 0};
  const double t = ratio_of(*value_);
  out.handle_x = static_cast<float>(x_lo + (x_hi - x_lo) * (std::isnan(t) ? 0.0 : t));

  WidgetInfo info = WidgetInfo::labeled(Role::Slider, ui.is_enabled(), label_);
  info.number = *value_;
  const NumberFormatter fmt = fmt_ ? fmt_ : NumberFormatter(two_decimals);
  info.value = fmt(*value_, {0, integer_ ? size_t{0} : size_t{6}});
  r.widget_info(info);

  if (show_value_) {
    const double lo = std::min(start_, end_), hi = std::max(start_, end_);
    double box = *value_;
    DragValue dv(box);
    const double speed = integer_ ? 1.0 : (step_ > 0 && std::isfinite(step_) ? step_ : (hi - lo) / 100);
    dv.speed(std::isfinite(speed) && speed > 0 ? speed : 1).custom_formatter(fmt);
    dv.range(lo, hi);  // typed values are clamped in either mode
    if (integer_) dv.min_decimals(0).max_decimals(0);
    if (parse_) dv.custom_parser(parse_);
    // The slider says nothing of a text it can't read: the value simply stays.
    dv.a11y_label(label_).drop_unreadable();
    // A press on the track is the later word: what was typed into the box is dropped, not
    // taken over the value just picked.
    if (pointed) DragValue::retype(ctx, ui.next_auto_id());
    Response b = dv.show(ui);
    if (box != *value_) {
      // A typed value keeps to the steps as a picked one does.
      const double v = integer_ ? std::round(box) : clamp(round_step(box));
      if (!std::isnan(v) && v != *value_) {
        *value_ = v;
        b.mark_changed();
      }
    }
    out.response = out.response | b;
  }
  return out;
}

}  // namespace vask_toolkit

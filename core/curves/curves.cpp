#include "core/curves/curves.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/record.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

template <>
struct vask_base::Record<corvel_core::curves::CurvesFile> {
  using T = corvel_core::curves::CurvesFile;
  static constexpr std::string_view name = "CurvesFile";
  static void fields(Fields<T>& f) {
    f.opt("note", &T::note);
    f.req("channels", &T::channels);
  }
};

namespace corvel_core::curves {

std::string upper_ascii(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}
const std::vector<Point>* curve_for(const CurvesFile& curves, const std::string& name) {
  auto it = curves.channels.find(name);
  if (it == curves.channels.end()) it = curves.channels.find(upper_ascii(name));
  return it == curves.channels.end() ? nullptr : &it->second;
}

std::vector<std::string> untaken(const CurvesFile& curves, std::span<const std::string> channels) {
  std::vector<std::string> out;
  for (const auto& entry : curves.channels)
    if (std::none_of(channels.begin(), channels.end(),
                     [&](const std::string& name) { return curve_for(curves, name) == &entry.second; }))
      out.push_back(entry.first);
  return out;
}

namespace {

// The first rule a curve breaks, in the order the checks are made; empty when it is good.
std::string_view curve_fault(const std::vector<Point>& points) {
  if (points.size() < 2) return "needs at least two points";
  for (size_t k = 1; k < points.size(); ++k)
    if (!(points[k][0] > points[k - 1][0])) return "input values must increase";
  for (const Point& p : points)
    for (double v : p)
      if (!(v >= 0.0 && v <= 1.0)) return "values must be within 0..1";
  return {};
}

double clamp01(double v) {
  if (!(v > 0.0)) return 0.0;  // NaN too
  return v < 1.0 ? v : 1.0;
}

}  // namespace

CurvesFile CurvesFile::load(const std::filesystem::path& path) {
  const std::string shown = vask_product::text::utf8_lossy(path.native());
  const std::string text =
      vask_base::with_context(fmt::format("reading curves {}", shown), [&] { return vask_base::read_text(path); });
  CurvesFile file = vask_base::with_context(fmt::format("parsing curves {}", shown),
                                            [&] { return vask_base::from_json<CurvesFile>(text); });
  for (const auto& [name, points] : file.channels) {
    const std::string_view fault = curve_fault(points);
    if (!fault.empty()) throw vask_base::Error({fmt::format("curve {}", name), std::string(fault)});
  }
  return file;
}

void CurvesFile::save(const std::filesystem::path& path) const {
  const std::string text = vask_base::to_json(*this);
  // The save makes the file, not the folders above it: a path into a folder that isn't there
  // fails as opening the file would (write_atomic would make them, and say "File exists" for
  // a file in a folder's place). A NUL is write_atomic's own refusal.
  const std::filesystem::path folder = vask_product::holding_folder(path);
  if (!folder.empty() && path.native().find('\0') == std::string::npos) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw vask_base::os_error(errno);
    if (!S_ISDIR(st.st_mode)) throw vask_base::os_error(ENOTDIR);
  }
  vask_product::write_atomic(path, text);
}

Table curve_lut(std::span<const Point> points) {
  Table table{};
  const size_t n = points.size();
  if (n < 2) {
    for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
    return table;
  }
  // Secants, then tangents (zero where the curve turns), then the Fritsch–Carlson limit that
  // keeps each segment monotone: tangents scaled back into the circle of radius 3.
  std::vector<double> d(n - 1), m(n);
  for (size_t k = 0; k + 1 < n; ++k)
    d[k] = (points[k + 1][1] - points[k][1]) / (points[k + 1][0] - points[k][0]);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (size_t k = 1; k + 1 < n; ++k) m[k] = d[k - 1] * d[k] <= 0.0 ? 0.0 : (d[k - 1] + d[k]) / 2.0;
  for (size_t k = 0; k + 1 < n; ++k) {
    if (d[k] == 0.0) {
      m[k] = m[k + 1] = 0.0;
      continue;
    }
    const double a = m[k] / d[k], b = m[k + 1] / d[k];
    const double r2 = a * a + b * b;
    if (r2 > 9.0) {
      const double tau = 3.0 / std::sqrt(r2);
      m[k] = tau * a * d[k];
      m[k + 1] = tau * b * d[k];
    }
  }
  for (size_t i = 0; i < table.size(); ++i) {
    const double x = static_cast<double>(i) / 255.0;
    double v;
    if (x <= points[0][0]) {
      v = points[0][1];
    } else if (x >= points[n - 1][0]) {
      v = points[n - 1][1];
    } else {
      size_t k = 1;
      while (k + 1 < n && !(x <= points[k][0])) ++k;
      const double h = points[k][0] - points[k - 1][0];
      const double t = (x - points[k - 1][0]) / h;
      const double t2 = t * t, t3 = t2 * t;
      v = (2 * t3 - 3 * t2 + 1) * points[k - 1][1] + h * (t3 - 2 * t2 + t) * m[k - 1] +
          (3 * t2 - 2 * t3) * points[k][1] + h * (t3 - t2) * m[k];
    }
    table[i] = static_cast<float>(clamp01(v));
  }
  return table;
}

}  // namespace corvel_core::curves

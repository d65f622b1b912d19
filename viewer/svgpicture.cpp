/*
 * Draws an SVG picture into a zeroed RGBA buffer of the size its header gives, without an SVG
 * library. DecodeSvg sets up a Canvas and hands the bytes to SvgReader. SvgReader scans tags by
 * hand and keeps a stack of inherited Styles beside a stack of ancestors for its small CSS
 * matcher. It draws each element as it meets it, so later shapes cover earlier ones. Shapes become
 * Outlines whose curves are flattened into pixel-space polylines; Canvas::Fill rasterises fills
 * and stroke pieces, and text goes through the shared Fonts into Canvas::Text. Budgets on tags,
 * points, uses, depth and raster work cut a picture short.
 */
#include "viewer/svgpicture.h"

#include "book/html.h"
#include "book/pictureheader.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace viewer {

namespace {

// value as an int within [low, high], clamped while still a double (a far
// point's length or place would overflow an int); low for NaN.
int ClampedInt(double value, int low, int high) {
    // NaN fails every comparison, so the negated test sends it to low. A value such as 3e10 with
    // high 100 gives 100 before any cast, since casting it to int would be undefined.
    if (!(value >= low)) {
        return low;
    }
    return value >= high ? high : static_cast<int>(value);
}

// The tangent of a skew angle, from the sine and cosine that rotations
// already use: the maths library's tan would bring four more copies of its
// code (one for each kind of processor) into the static template. Near a
// right angle the skew grows without bound, as with tan.
double Tangent(double radians) {
    // At 90 degrees the cosine of the rounded angle is tiny but not zero, so the result is about
    // 1.6e16: very large, yet finite.
    return std::sin(radians) / std::cos(radians);
}

struct Point {
    double x = 0, y = 0;
};

// x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    // The defaults form the identity, so a default Matrix maps each point to itself.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    Point Apply(Point p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // This transform after n: n first, then this.
    Matrix Times(const Matrix& n) const {
        // For example, Translate(5, 0).Times(ScaleBy(2, 2)) takes (1, 0) first to (2, 0) by the
        // scale, then to (7, 0) by the translation.
        return {a * n.a + c * n.b, b * n.a + d * n.b,     a * n.c + c * n.d,
                b * n.c + d * n.d, a * n.e + c * n.f + e, b * n.e + d * n.f + f};
    }
    // The square root of the absolute determinant, the mean factor by which lengths grow:
    // ScaleBy(2, 8) gives 4 and any rotation gives 1. It turns user lengths such as stroke widths,
    // font sizes and flattening counts into pixels.
    double Scale() const { return std::sqrt(std::abs(a * d - b * c)); }
};

Matrix Translate(double x, double y) {
    return {1, 0, 0, 1, x, y};
}
Matrix ScaleBy(double x, double y) {
    return {x, 0, 0, y, 0, 0};
}

struct Colour {
    unsigned char r = 0, g = 0, b = 0;
};

struct Paint {
    // A default Paint draws nothing. The colour matters only when both none and current are false.
    bool none = true;
    bool current = false; // currentColor: the colour property when drawn
    Colour colour;
};

enum class Cap { butt, round, square };

// The baseline of a line of text that dominant-baseline names, which its
// y stands on.
enum class Baseline { alphabetic, central, middle, hanging, mathematical, textTop, textBottom };

// What an element draws with, inherited by what it holds.
struct Style {
    // Fill starts as black and stroke as none, so a shape that sets neither is filled black and
    // not stroked.
    Paint fill{false, false, {}};
    Paint stroke;
    Colour colour;
    double strokeWidth = 1;
    double fillOpacity = 1;
    double strokeOpacity = 1;
    double opacity = 1; // of the groups around, multiplied
    bool evenOdd = false;
    Cap cap = Cap::butt;
    // Maps user units to pixels: the root's mapping with each enclosing transform composed onto
    // it.
    Matrix matrix;
    // Of text.
    double fontSize = 16;
    std::string fontFamily = "serif";
    bool bold = false;
    bool italic = false;
    int anchor = 0; // 0 start, 1 middle, 2 end
    Baseline baseline = Baseline::alphabetic;
};

using Attributes = std::vector<std::pair<std::string_view, std::string_view>>;

// Numbers as SVG writes them ("-1.5e2", ".5.5" is two), whatever the locale.
class Numbers {
  public:
    // Only a view is kept, so the text must outlive the reader; reading starts at the text's
    // beginning.
    explicit Numbers(std::string_view text) : text_(text) {}

    void SkipSeparators() {
        // Any run of spaces and commas counts as one separator, so "1,,2" reads as 1 and then 2.
        while (at_ < text_.size() && (platform::IsAsciiSpace(text_[at_]) || text_[at_] == ',')) {
            ++at_;
        }
    }
    bool AtEnd() {
        SkipSeparators();
        return at_ >= text_.size();
    }
    // Separators are skipped on the way, and the result is '\0' at the end.
    char Peek() { return AtEnd() ? '\0' : text_[at_]; }
    void Skip() { ++at_; }

    // Parsed by hand: a sign, integer digits, an optional fraction, then an exponent only when a
    // digit follows the 'e'. So "1em" reads 1 and leaves "em", "-1.5e2" gives -150, and ".5.5"
    // gives 0.5, with the second '.' starting the next number. On failure the position stays just
    // past the separators and value is untouched.
    bool Read(double& value) {
        SkipSeparators();
        size_t at = at_;
        double sign = 1;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-')) {
            sign = text_[at] == '-' ? -1 : 1;
            ++at;
        }
        double number = 0;
        bool digits = false;
        while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9') {
            number = number * 10 + (text_[at++] - '0');
            digits = true;
        }
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            double place = 0.1;
            while (at < text_.size() && text_[at] >= '0' && text_[at] <= '9') {
                number += (text_[at++] - '0') * place;
                place /= 10;
                digits = true;
            }
        }
        if (!digits) {
            return false;
        }
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            size_t e = at + 1;
            int expSign = 1;
            if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) {
                expSign = text_[e] == '-' ? -1 : 1;
                ++e;
            }
            if (e < text_.size() && text_[e] >= '0' && text_[e] <= '9') {
                int exponent = 0;
                while (e < text_.size() && text_[e] >= '0' && text_[e] <= '9') {
                    // The exponent is capped at 400 so the int cannot overflow. A value like 1e400
                    // then becomes infinity and is refused below, while 1e-400 underflows and
                    // reads as 0.
                    exponent = std::min(exponent * 10 + (text_[e++] - '0'), 400);
                }
                number *= std::pow(10.0, expSign * exponent);
                at = e;
            }
        }
        if (!std::isfinite(number)) {
            return false;
        }
        value = sign * number;
        // The position moves only after a whole number has been read, so a failed read leaves the
        // text for another parse.
        at_ = at;
        return true;
    }
    // An arc's flag: one digit, 0 or 1, perhaps with no separator after it.
    bool ReadFlag(bool& flag) {
        SkipSeparators();
        // Each flag is one character, because arc flags may be packed together: "110" gives flags
        // 1 and 1 and leaves 0 as the next number.
        if (at_ < text_.size() && (text_[at_] == '0' || text_[at_] == '1')) {
            flag = text_[at_++] == '1';
            return true;
        }
        return false;
    }

  private:
    std::string_view text_;
    size_t at_ = 0;
};

std::optional<Colour> NamedColour(const std::string& name) {
    static const struct {
        const char* name;
        Colour colour;
    } kNames[] = {
        {"black", {0, 0, 0}},
        {"white", {255, 255, 255}},
        {"red", {255, 0, 0}},
        {"green", {0, 128, 0}},
        {"blue", {0, 0, 255}},
        {"yellow", {255, 255, 0}},
        {"cyan", {0, 255, 255}},
        {"aqua", {0, 255, 255}},
        {"magenta", {255, 0, 255}},
        {"fuchsia", {255, 0, 255}},
        {"gray", {128, 128, 128}},
        {"grey", {128, 128, 128}},
        {"silver", {192, 192, 192}},
        {"maroon", {128, 0, 0}},
        {"olive", {128, 128, 0}},
        {"lime", {0, 255, 0}},
        {"teal", {0, 128, 128}},
        {"navy", {0, 0, 128}},
        {"purple", {128, 0, 128}},
        {"orange", {255, 165, 0}},
        {"pink", {255, 192, 203}},
        {"brown", {165, 42, 42}},
        {"gold", {255, 215, 0}},
        {"lightgray", {211, 211, 211}},
        {"lightgrey", {211, 211, 211}},
        {"darkgray", {169, 169, 169}},
        {"darkgrey", {169, 169, 169}},
        {"dimgray", {105, 105, 105}},
        {"dimgrey", {105, 105, 105}},
        {"gainsboro", {220, 220, 220}},
        {"whitesmoke", {245, 245, 245}},
        {"lightblue", {173, 216, 230}},
        {"darkblue", {0, 0, 139}},
        {"darkred", {139, 0, 0}},
        {"darkgreen", {0, 100, 0}},
        {"lightgreen", {144, 238, 144}},
        {"lightyellow", {255, 255, 224}},
        {"steelblue", {70, 130, 180}},
        {"skyblue", {135, 206, 235}},
        {"lightsteelblue", {176, 196, 222}},
        {"beige", {245, 245, 220}},
        {"ivory", {255, 255, 240}},
        {"khaki", {240, 230, 140}},
        {"salmon", {250, 128, 114}},
        {"tomato", {255, 99, 71}},
        {"coral", {255, 127, 80}},
        {"crimson", {220, 20, 60}},
        {"indigo", {75, 0, 130}},
        {"violet", {238, 130, 238}},
        {"orchid", {218, 112, 214}},
        {"tan", {210, 180, 140}},
        {"wheat", {245, 222, 179}},
        {"lavender", {230, 230, 250}},
        {"aliceblue", {240, 248, 255}},
        {"honeydew", {240, 255, 240}},
        {"azure", {240, 255, 255}},
        {"linen", {250, 240, 230}},
        {"snow", {255, 250, 250}},
        {"cornflowerblue", {100, 149, 237}},
        {"royalblue", {65, 105, 225}},
        {"darkorange", {255, 140, 0}},
        {"forestgreen", {34, 139, 34}},
        {"seagreen", {46, 139, 87}},
        {"slategray", {112, 128, 144}},
        {"slategrey", {112, 128, 144}},
        {"lightslategray", {119, 136, 153}},
        {"darkslategray", {47, 79, 79}},
        {"midnightblue", {25, 25, 112}},
        {"firebrick", {178, 34, 34}},
        {"chocolate", {210, 105, 30}},
        {"sienna", {160, 82, 45}},
        {"peru", {205, 133, 63}},
        {"goldenrod", {218, 165, 32}},
        {"lightcyan", {224, 255, 255}},
        {"mistyrose", {255, 228, 225}},
        {"lemonchiffon", {255, 250, 205}},
        {"palegreen", {152, 251, 152}},
        {"paleturquoise", {175, 238, 238}},
        {"turquoise", {64, 224, 208}},
        {"darkcyan", {0, 139, 139}},
        {"limegreen", {50, 205, 50}},
        {"yellowgreen", {154, 205, 50}},
    };
    // A linear, case-sensitive search; ParseColour lower-cases the text before it gets here. A
    // name not in the table gives nothing.
    for (const auto& known : kNames) {
        if (name == known.name) {
            return known.colour;
        }
    }
    return std::nullopt;
}

// A colour as CSS writes it, or nothing.
std::optional<Colour> ParseColour(std::string_view text) {
    // The text is trimmed and lower-cased, so " Red " and "#FFF" read like "red" and "#fff".
    std::string value = platform::LowerAscii(platform::TrimAsciiSpace(text));
    if (value.starts_with("#")) {
        std::vector<int> digits;
        for (size_t i = 1; i < value.size(); ++i) {
            if (platform::HexDigitValue(value[i]) < 0) {
                return std::nullopt;
            }
            digits.push_back(platform::HexDigitValue(value[i]));
        }
        if (digits.size() == 3) {
            // Each of three digits stands for a doubled one: f is 15, and 15 × 17 = 255, so "#f80"
            // gives (255, 136, 0).
            return Colour{static_cast<unsigned char>(digits[0] * 17),
                          static_cast<unsigned char>(digits[1] * 17),
                          static_cast<unsigned char>(digits[2] * 17)};
        }
        if (digits.size() == 6) {
            // For example, "#1a2b3c" gives 1×16+10 = 26, 2×16+11 = 43 and 3×16+12 = 60.
            return Colour{static_cast<unsigned char>(digits[0] * 16 + digits[1]),
                          static_cast<unsigned char>(digits[2] * 16 + digits[3]),
                          static_cast<unsigned char>(digits[4] * 16 + digits[5])};
        }
        // Any other count of digits, such as four or eight with an alpha among them, gives no
        // colour.
        return std::nullopt;
    }
    if (value.starts_with("rgb(") || value.starts_with("rgba(")) {
        std::string_view inside(value);
        inside = inside.substr(inside.find('(') + 1);
        unsigned char channel[3] = {};
        // Only three channels are read, so an rgba alpha is never looked at. Each channel must be
        // followed by ',' or ')', and the next channel starts after that character.
        for (unsigned char& c : channel) {
            Numbers numbers(inside);
            double number = 0;
            if (!numbers.Read(number)) {
                return std::nullopt;
            }
            size_t end = inside.find_first_of(",)");
            // A '%' anywhere before the channel's ',' or ')' makes it a percentage: "50%" gives 50
            // × 2.55 = 127.5, which rounds to 128.
            bool percent = inside.substr(0, end).find('%') != std::string_view::npos;
            number = percent ? number * 2.55 : number;
            // The value is clamped to [0, 255], then rounded by adding 0.5 before truncation: 300
            // gives 255 and -4 gives 0.
            c = static_cast<unsigned char>(std::clamp(number, 0.0, 255.0) + 0.5);
            if (end == std::string_view::npos) {
                return std::nullopt;
            }
            inside = inside.substr(end + 1);
        }
        return Colour{channel[0], channel[1], channel[2]};
    }
    return NamedColour(value);
}

// Text with its character references and the XML entities replaced.
std::string DecodeEntities(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only an '&' with a ';' at most ten characters on starts a reference; any other '&' is
        // copied as it stands.
        size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
        if (end == std::string_view::npos || end - i > 10) {
            out += text[i];
            continue;
        }
        std::string_view name = text.substr(i + 1, end - i - 1);
        uint32_t code = 0;
        if (name == "amp") {
            code = '&';
        } else if (name == "lt") {
            code = '<';
        } else if (name == "gt") {
            code = '>';
        } else if (name == "quot") {
            code = '"';
        } else if (name == "apos") {
            code = '\'';
        } else if (name == "nbsp") {
            code = 0xA0;
        } else if (name.starts_with("#")) {
            bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
            for (char c : name.substr(hex ? 2 : 1)) {
                // OR-ing with 0x20 turns 'A' to 'F' into 'a' to 'f' for HexDigitValue. In decimal,
                // a non-digit gives a value outside 0 to 9 and ends the reference.
                int digit = hex ? platform::HexDigitValue(static_cast<char>(c | 0x20)) : c - '0';
                // Stopping once the code passes 0x10FFFF keeps the uint32 from wrapping on a long
                // run of digits.
                if (digit < 0 || digit >= (hex ? 16 : 10) || code > 0x10FFFF) {
                    code = 0;
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
        }
        // Unknown names, empty or bad numbers, code 0, values beyond Unicode's range and
        // surrogates leave the '&' as text, and the scan goes on from the next character. So
        // "&bogus;" comes out unchanged, while "&#65;" and "&#x41;" both give "A".
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            out += text[i];
            continue;
        }
        book::AppendUtf8(out, code);
        // The loop's ++i then steps past the ';'.
        i = end;
    }
    return out;
}

// A fill or stroke; nothing when the text is not one (the inherited one stays).
std::optional<Paint> ParsePaint(std::string_view text) {
    std::string value = platform::LowerAscii(platform::TrimAsciiSpace(text));
    // A Paint with none set hides the fill or stroke. This differs from nullopt, which keeps the
    // inherited paint.
    if (value == "none" || value == "transparent") {
        return Paint{};
    }
    if (value == "currentcolor") {
        return Paint{false, true, {}};
    }
    // Text after the ')' is the fallback: "url(#g) red" gives red, while "url(#g)" alone, or with
    // an unreadable fallback, gives none.
    if (value.starts_with("url(")) {
        // A gradient or pattern, which are not drawn: its fallback colour.
        size_t close = value.find(')');
        if (close != std::string::npos) {
            if (std::optional<Paint> fallback = ParsePaint(value.substr(close + 1));
                fallback && !platform::TrimAsciiSpace(value.substr(close + 1)).empty()) {
                return fallback;
            }
        }
        return Paint{};
    }
    if (std::optional<Colour> colour = ParseColour(value)) {
        return Paint{false, false, *colour};
    }
    // Unreadable text: the caller keeps the paint it had.
    return std::nullopt;
}

std::optional<double> ParseNumber(std::string_view text) {
    Numbers numbers(text);
    double value = 0;
    if (!numbers.Read(value)) {
        return std::nullopt;
    }
    return value;
}

double ParseOpacity(std::string_view text, double otherwise) {
    std::optional<double> value = ParseNumber(text);
    if (!value) {
        return otherwise;
    }
    // "50%" reads as 50 and becomes 0.5. Any result is clamped to [0, 1], so "2" gives 1.
    if (platform::TrimAsciiSpace(text).ends_with("%")) {
        *value /= 100;
    }
    return std::clamp(*value, 0.0, 1.0);
}

// The transform list of an attribute, applied left to right.
Matrix ParseTransform(std::string_view text) {
    Matrix result;
    size_t at = 0;
    // Each step takes the name before a '(' and the numbers up to the next ')'. Text without a
    // complete pair ends the list.
    while (at < text.size()) {
        size_t open = text.find('(', at);
        size_t close = open == std::string_view::npos ? open : text.find(')', open);
        if (close == std::string_view::npos) {
            break;
        }
        std::string name =
            platform::LowerAscii(platform::TrimAsciiSpace(text.substr(at, open - at)));
        // Transforms may be separated by commas as well as spaces, so ", scale" becomes "scale".
        if (!name.empty() && name.front() == ',') {
            name = std::string(platform::TrimAsciiSpace(name.substr(1)));
        }
        Numbers numbers(text.substr(open + 1, close - open - 1));
        double v[6] = {};
        int count = 0;
        // At most six numbers are read, the most any transform takes; extra ones are ignored.
        while (count < 6 && numbers.Read(v[count])) {
            ++count;
        }
        Matrix m;
        constexpr double kDegree = std::numbers::pi / 180;
        if (name == "matrix" && count == 6) {
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && count >= 1) {
            m = Translate(v[0], count >= 2 ? v[1] : 0);
        } else if (name == "scale" && count >= 1) {
            m = ScaleBy(v[0], count >= 2 ? v[1] : v[0]);
        } else if (name == "rotate" && count >= 1) {
            double c = std::cos(v[0] * kDegree), s = std::sin(v[0] * kDegree);
            m = {c, s, -s, c, 0, 0};
            if (count >= 3) {
                // rotate(a, x, y) turns about (x, y): that point moves to the origin, the turn is
                // applied, and the point moves back.
                m = Translate(v[1], v[2]).Times(m).Times(Translate(-v[1], -v[2]));
            }
        } else if (name == "skewx" && count >= 1) {
            m = {1, 0, Tangent(v[0] * kDegree), 1, 0, 0};
        } else if (name == "skewy" && count >= 1) {
            m = {1, Tangent(v[0] * kDegree), 0, 1, 0, 0};
        } else {
            // A name that is unknown, or given too few numbers, drops the whole list, not just
            // that item.
            return Matrix{}; // a list that cannot be read transforms nothing
        }
        // Later items apply to points first: "translate(10,0) scale(2)" takes (1, 0) to (2, 0),
        // then to (12, 0).
        result = result.Times(m);
        at = close + 1;
    }
    return result;
}

// One run of connected points, in pixels.
struct Subpath {
    std::vector<Point> points;
    bool closed = false;
};

// The most points that one shape is flattened to.
constexpr size_t kMaxShapePoints = size_t{1} << 20;

// Builds a shape's outline in pixels, curves flattened into short lines.
class Outline {
  public:
    // Points are mapped through the matrix as they are added, so subpaths hold pixels and curve
    // subdivision can be sized in pixels.
    explicit Outline(const Matrix& matrix) : matrix_(matrix) {}

    void MoveTo(Point p) {
        // A previous run of one point that was not closed is reused instead of kept, so "M 0 0 M 5
        // 5" leaves one run starting at (5, 5). A lone point left at the end stays and may be
        // stroked as a dot.
        if (!subpaths_.empty() && subpaths_.back().points.size() < 2 && !subpaths_.back().closed) {
            subpaths_.back().points.clear();
        } else {
            subpaths_.emplace_back();
        }
        Add(p);
        start_ = p;
        current_ = p;
    }
    void LineTo(Point p) {
        // After a Close, or before any move, a new run starts at the current point, which Close
        // reset to the run's start. So "M 0 0 L 10 0 Z L 5 5" draws a second run from (0, 0).
        if (subpaths_.empty() || subpaths_.back().closed) {
            Point from = current_;
            subpaths_.emplace_back();
            Add(from);
        }
        Add(p);
        current_ = p;
    }
    void CubicTo(Point c1, Point c2, Point p) {
        // The cubic is evaluated in Bernstein form at t = i/n for i from 1 to n, so the last point
        // is exactly p. The start is the current point, already in the run.
        int n = Segments({current_, c1, c2, p});
        Point p0 = current_;
        for (int i = 1; i <= n; ++i) {
            double t = static_cast<double>(i) / n, u = 1 - t;
            LineTo(
                {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p.x,
                 u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p.y});
        }
    }
    void QuadTo(Point c, Point p) {
        Point p0 = current_;
        // A quadratic is raised to a cubic whose controls lie two thirds of the way from each end
        // to the quadratic's control. From (0, 0) via (3, 3) to (6, 0), the cubic's controls are
        // (2, 2) and (4, 2).
        CubicTo({p0.x + 2.0 / 3 * (c.x - p0.x), p0.y + 2.0 / 3 * (c.y - p0.y)},
                {p.x + 2.0 / 3 * (c.x - p.x), p.y + 2.0 / 3 * (c.y - p.y)}, p);
    }
    // An elliptical arc from the current point, as a path's A command
    // gives it (its end point form).
    void ArcTo(double rx, double ry, double angle, bool large, bool sweep, Point p) {
        Point p0 = current_;
        rx = std::abs(rx);
        ry = std::abs(ry);
        // A zero radius gives a straight line. An arc that ends where it starts only repeats that
        // point.
        if (rx == 0 || ry == 0 || (p0.x == p.x && p0.y == p.y)) {
            LineTo(p);
            return;
        }
        double phi = angle * std::numbers::pi / 180;
        double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
        // The start point relative to the chord's midpoint, turned by -phi into the ellipse's own
        // axes.
        double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
        double x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
        // Radii too small to reach grow until they just do.
        double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
        // Radii too short to span the chord are scaled by the square root of lambda. With rx = ry
        // = 1 from (0, 0) to (4, 0), x1 = -2 and lambda = 4, so both radii become 2 and the arc is
        // a half circle.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
        double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
        // The centre's distance from the chord's midpoint, in the ellipse's axes. A slightly
        // negative num from rounding is held at 0, and den is 0 only when x1 and y1 are both 0.
        double k = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
        // Two centres fit, and the flags choose between them: when large-arc equals sweep, the
        // centre lies on the other side of the chord.
        if (large == sweep) {
            k = -k;
        }
        double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
        double cx = cosPhi * cx1 - sinPhi * cy1 + (p0.x + p.x) / 2;
        double cy = sinPhi * cx1 + cosPhi * cy1 + (p0.y + p.y) / 2;
        // The start and end angles of the unit-circle parameter; their difference is the sweep
        // before the flag's direction is imposed.
        double theta = std::atan2((y1 - cy1) / ry, (x1 - cx1) / rx);
        double end = std::atan2((-y1 - cy1) / ry, (-x1 - cx1) / rx);
        double delta = end - theta;
        // A set sweep flag means increasing angle, so delta is moved by a full turn until its sign
        // matches the flag.
        if (sweep && delta < 0) {
            delta += 2 * std::numbers::pi;
        } else if (!sweep && delta > 0) {
            delta -= 2 * std::numbers::pi;
        }
        // Roughly one step per 4 pixels of arc, from 2 to 256 steps. A quarter circle of radius 20
        // at scale 1 gives 1.571 × 20 / 4 + 2 ≈ 9.85, so 9 steps, the last landing exactly on p.
        int n = ClampedInt(std::abs(delta) * std::max(rx, ry) * matrix_.Scale() / 4 + 2, 2, 256);
        for (int i = 1; i < n; ++i) {
            double t = theta + delta * i / n;
            double ex = rx * std::cos(t), ey = ry * std::sin(t);
            LineTo({cosPhi * ex - sinPhi * ey + cx, sinPhi * ex + cosPhi * ey + cy});
        }
        LineTo(p);
    }
    void Close() {
        if (!subpaths_.empty() && !subpaths_.back().closed) {
            subpaths_.back().closed = true;
        }
        // Relative commands after a close then measure from the run's start, as a path's z
        // requires.
        current_ = start_;
    }
    Point Current() const { return current_; }
    // Once this is true, Add drops every further point, and path and polygon parsing stop early.
    bool Full() const { return points_ >= kMaxShapePoints; }
    std::vector<Subpath>& Subpaths() { return subpaths_; }

    // A closed ellipse around (cx, cy).
    void Ellipse(double cx, double cy, double rx, double ry) {
        // About one point per 2 pixels of radius, from 8 to 512 points. Radius 50 at scale 1 gives
        // 33 points from angle 0, and Close joins the last point to the first.
        int n = ClampedInt(std::max(rx, ry) * matrix_.Scale() / 2 + 8, 8, 512);
        MoveTo({cx + rx, cy});
        for (int i = 1; i < n; ++i) {
            double t = 2 * std::numbers::pi * i / n;
            LineTo({cx + rx * std::cos(t), cy + ry * std::sin(t)});
        }
        Close();
    }

  private:
    void Add(Point p) {
        // Points past the limit are dropped silently, so a huge shape is drawn only up to its
        // first 1,048,576 points.
        if (points_ >= kMaxShapePoints) {
            return;
        }
        ++points_;
        subpaths_.back().points.push_back(matrix_.Apply(p));
    }
    // Enough lines that a curve looks smooth at its size in pixels.
    int Segments(std::initializer_list<Point> control) const {
        // The control polygon's length in pixels bounds the curve's length, and the curve gets one
        // line per 3 pixels of it, from 1 to 64 lines. Controls (0,0), (10,0), (20,0), (30,0) at
        // scale 2 give 60 pixels and so 21 lines.
        double length = 0;
        const Point* previous = nullptr;
        for (const Point& p : control) {
            if (previous != nullptr) {
                length += std::hypot(p.x - previous->x, p.y - previous->y);
            }
            previous = &p;
        }
        length *= matrix_.Scale();
        return ClampedInt(length / 3 + 1, 1, 64);
    }

    Matrix matrix_;
    std::vector<Subpath> subpaths_;
    Point start_, current_;
    // Counted over all runs of the outline, against kMaxShapePoints.
    size_t points_ = 0;
};

// A path's d attribute; a fault ends the path where it is found, what came
// before it drawn.
void ParsePathData(std::string_view d, Outline& outline) {
    // A command letter stays in force, so "L 1 2 3 4" draws two lines. Parsing also stops once the
    // outline is full.
    Numbers numbers(d);
    char command = 0;
    Point last;               // the control point of the previous curve
    char previousCommand = 0; // of the previous segment, upper-cased
    while (!numbers.AtEnd() && !outline.Full()) {
        char c = numbers.Peek();
        // Any letter becomes the command, even one no case below knows; the switch's default then
        // ends the path.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            command = c;
            numbers.Skip();
            if (command == 'z' || command == 'Z') {
                outline.Close();
                previousCommand = 'Z';
                continue;
            }
        } else if (command == 0 || command == 'z' || command == 'Z') {
            return;
        }
        bool relative = command >= 'a';
        char upper = static_cast<char>(relative ? command - 'a' + 'A' : command);
        // Relative coordinates count from the current point as it is when this segment starts, so
        // each repeated pair in "l 1 0 1 0" moves one more unit.
        Point origin = relative ? outline.Current() : Point{};
        auto at = [&](double x, double y) { return Point{origin.x + x, origin.y + y}; };
        double v[7] = {};
        auto read = [&](int count) {
            for (int i = 0; i < count; ++i) {
                if (!numbers.Read(v[i])) {
                    return false;
                }
            }
            return true;
        };
        Point current = outline.Current();
        switch (upper) {
        case 'M':
            if (!read(2)) {
                return;
            }
            outline.MoveTo(at(v[0], v[1]));
            command = relative ? 'l' : 'L'; // pairs that follow are lines
            break;
        case 'L':
            if (!read(2)) {
                return;
            }
            outline.LineTo(at(v[0], v[1]));
            break;
        case 'H':
            if (!read(1)) {
                return;
            }
            // H changes only x: origin.x is the current x when relative and 0 when absolute.
            outline.LineTo({origin.x + v[0], current.y});
            break;
        case 'V':
            if (!read(1)) {
                return;
            }
            // V keeps x; a relative V adds to the current y.
            outline.LineTo({current.x, (relative ? current.y : 0) + v[0]});
            break;
        case 'C':
            if (!read(6)) {
                return;
            }
            // The second control is kept in absolute coordinates, for a following S to reflect.
            last = at(v[2], v[3]);
            outline.CubicTo(at(v[0], v[1]), last, at(v[4], v[5]));
            break;
        case 'S': {
            if (!read(4)) {
                return;
            }
            // S mirrors the previous curve's second control in the current point. After a C ending
            // at (10, 0) with second control (8, 2), the first control is (12, -2). After any
            // other command, the current point is used instead.
            Point c1 = previousCommand == 'C' || previousCommand == 'S'
                           ? Point{2 * current.x - last.x, 2 * current.y - last.y}
                           : current;
            last = at(v[0], v[1]);
            outline.CubicTo(c1, last, at(v[2], v[3]));
            break;
        }
        case 'Q':
            if (!read(4)) {
                return;
            }
            last = at(v[0], v[1]);
            outline.QuadTo(last, at(v[2], v[3]));
            break;
        case 'T':
            if (!read(2)) {
                return;
            }
            // T mirrors the previous Q or T control in the same way. After anything else the
            // control is the current point, so the curve is straight.
            last = previousCommand == 'Q' || previousCommand == 'T'
                       ? Point{2 * current.x - last.x, 2 * current.y - last.y}
                       : current;
            outline.QuadTo(last, at(v[0], v[1]));
            break;
        case 'A': {
            bool large = false, sweep = false;
            // Reads rx, ry and the angle, then two flags, then the end point into v[3] and v[4]. A
            // missing flag or number ends the path.
            if (!read(3) || !numbers.ReadFlag(large) || !numbers.ReadFlag(sweep) ||
                !numbers.Read(v[3]) || !numbers.Read(v[4])) {
                return;
            }
            outline.ArcTo(v[0], v[1], v[2], large, sweep, at(v[3], v[4]));
            break;
        }
        default:
            return; // no such command
        }
        previousCommand = upper;
    }
}

struct FontRequest {
    std::string family;
    bool bold = false;
    bool italic = false;
};

// The desktop's fonts as fontconfig chooses them, opened through FreeType
// once for the program's life. Text is drawn only where fonts can be found.
class Fonts {
  public:
    // Made on first use and kept for the program's life, so fonts opened for one picture serve
    // every later one.
    static Fonts& Shared() {
        static Fonts fonts;
        return fonts;
    }

    // The face for the first family of a CSS list that fontconfig matches
    // (it always gives some font), or nullptr.
    FT_Face Face(const FontRequest& request) {
        // The cache key joins family, weight and slant: "serif|bi" for bold italic serif, "serif|"
        // for regular. Results are kept even when nullptr, so a failed request is not tried again.
        std::string key =
            request.family + (request.bold ? "|b" : "|") + (request.italic ? "i" : "");
        if (auto known = byRequest_.find(key); known != byRequest_.end()) {
            return known->second;
        }
        FT_Face face = nullptr;
        if (library_ != nullptr) {
            // Each family in turn, as browsers take them: a name that
            // fontconfig answers only with its default font is not on the
            // desktop, unless that default is the family named. A metric
            // twin (Liberation Serif for Times) counts as the family.
            std::string fallback;
            // Asking for a family name that fontconfig will not find shows what it answers for an
            // unknown family. Names that lead to that same family count as absent below.
            OpenMatch(Pattern("qb-no-such-family", request), &fallback);
            std::string_view list = request.family;
            while (!list.empty() && face == nullptr) {
                // The list is split at commas. A name of two or more characters that starts with a
                // quote loses its first and last characters, and empty items are passed over.
                size_t comma = std::min(list.find(','), list.size());
                std::string name(platform::TrimAsciiSpace(list.substr(0, comma)));
                list = list.substr(std::min(comma + 1, list.size()));
                if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) {
                    name = name.substr(1, name.size() - 2);
                }
                if (name.empty()) {
                    continue;
                }
                std::string lower = platform::LowerAscii(name), family;
                bool generic = lower == "serif" || lower == "sans-serif" || lower == "monospace" ||
                               lower == "cursive" || lower == "fantasy" || lower == "system-ui";
                FT_Face candidate = OpenMatch(Pattern(name, request), &family);
                // Generic names are taken as fontconfig answers them. Any other name is taken only
                // if its match differs from the default answer, or is that very family. With "Foo,
                // sans-serif", Foo leading to the default family is passed over and sans-serif is
                // used.
                if (generic || family != fallback || platform::LowerAscii(family) == lower) {
                    face = candidate;
                }
            }
            // When no name in the list is taken, the serif match is used.
            if (face == nullptr) {
                face = OpenMatch(Pattern("serif", request));
            }
        }
        // The answer for this key is stored even when it is nullptr.
        byRequest_[key] = face;
        return face;
    }

    // A face that has the character, for one that the chosen face lacks,
    // or nullptr.
    FT_Face Fallback(uint32_t code) {
        if (auto known = byCharacter_.find(code); known != byCharacter_.end()) {
            return known->second;
        }
        FT_Face face = nullptr;
        if (library_ != nullptr) {
            // A sans-serif pattern that must cover the one character. The charset is freed at once
            // because the pattern keeps its own copy.
            FcPattern* pattern = FcPatternCreate();
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
            FcCharSet* characters = FcCharSetCreate();
            FcCharSetAddChar(characters, code);
            FcPatternAddCharSet(pattern, FC_CHARSET, characters);
            FcCharSetDestroy(characters);
            face = OpenMatch(pattern);
            // fontconfig may still answer with its best font even if it lacks the character. Such
            // a face is not a fallback, and nullptr is cached so the search is not repeated for
            // that character.
            if (face != nullptr && FT_Get_Char_Index(face, code) == 0) {
                face = nullptr;
            }
        }
        byCharacter_[code] = face;
        return face;
    }

  private:
    // The pattern is handed to OpenMatch, which destroys it.
    static FcPattern* Pattern(const std::string& family, const FontRequest& request) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        return pattern;
    }

    // The face of fontconfig's best match for the pattern, which it takes;
    // family (when given) is the family matched.
    FT_Face OpenMatch(FcPattern* pattern, std::string* family = nullptr) {
        // fontconfig needs its configuration and default substitutions applied before FcFontMatch;
        // these fill in the properties the request left open.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        FT_Face face = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FcChar8* name = nullptr;
        // The family name is copied into a std::string before the match is destroyed below.
        if (family != nullptr && match != nullptr &&
            FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
            *family = reinterpret_cast<const char*>(name);
        }
        if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // Faces are cached by file and face index, as "path#index". A file is opened once
            // however many requests lead to it, and the faces of a collection stay apart.
            std::string key =
                reinterpret_cast<const char*>(file) + std::string("#") + std::to_string(index);
            if (auto open = byFile_.find(key); open != byFile_.end()) {
                face = open->second;
            } else if (FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &face) !=
                       0) {
                // A file that FreeType cannot open gives nullptr and is not cached.
                face = nullptr;
            } else {
                byFile_[key] = face;
            }
        }
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        return face;
    }

    Fonts() {
        // Without a library, Face and Fallback give nullptr and no text is drawn.
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
        }
    }

    FT_Library library_ = nullptr;
    // Faces by request, by file and index, and by character for fallbacks. Every face in the other
    // two maps came from OpenMatch, so it is also in byFile_.
    std::map<std::string, FT_Face> byRequest_;
    std::map<std::string, FT_Face> byFile_;
    std::map<uint32_t, FT_Face> byCharacter_;
};

// The page of pixels that shapes are painted onto.
class Canvas {
  public:
    // rgba: width x height pixels of 4 bytes, transparent at first.
    Canvas(uint32_t width, uint32_t height, unsigned char* rgba)
        : width_(width), height_(height), rgba_(rgba), cover_(width + 1),
          // Beyond this much work the rest of the picture is left undrawn:
          // as much as filling the whole picture some sixteen times.
          maxWork_((uint64_t{1} << 24) + uint64_t{64} * width * height) {}

    // Fills the polygons (each closed) with the colour at the opacity.
    void Fill(const std::vector<std::vector<Point>>& polygons, bool evenOdd, Colour colour,
              double alpha) {
        // Builds each polygon's edges, joining the last point back to the first. Horizontal edges
        // cross no sampling line and are dropped, as are edges with a non-finite end.
        std::vector<Edge> edges;
        double top = 1e300, bottom = -1e300;
        for (const auto& polygon : polygons) {
            for (size_t i = 0; i < polygon.size(); ++i) {
                Point p = polygon[i], q = polygon[(i + 1) % polygon.size()];
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) ||
                    !std::isfinite(q.y) || p.y == q.y) {
                    continue;
                }
                // Edges are stored top to bottom. direction records whether the original edge ran
                // down (+1) or up (-1), which the nonzero rule sums.
                int direction = 1;
                if (p.y > q.y) {
                    std::swap(p, q);
                    direction = -1;
                }
                // Stores x at the top, the top and bottom y, and dx/dy, so the crossing at any y
                // is x0 + (y - y0) × slope.
                edges.push_back({p.x, p.y, q.y, (q.x - p.x) / (q.y - p.y), direction});
                top = std::min(top, p.y);
                bottom = std::max(bottom, q.y);
            }
        }
        if (edges.empty() || alpha <= 0) {
            return;
        }
        // Sorted by top, so each edge joins the active list, through the next index, once the
        // sampling line reaches it.
        std::sort(edges.begin(), edges.end(),
                  [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
        // Rows outside the canvas are never visited, so a shape entirely above or below it gives
        // no rows.
        int firstRow = ClampedInt(std::floor(top), 0, static_cast<int>(height_));
        int lastRow = ClampedInt(std::ceil(bottom), 0, static_cast<int>(height_));
        // Four sample lines per row, at row + 0.125, 0.375, 0.625 and 0.875. Each adds a quarter
        // to every pixel it finds inside, so a pixel inside on all four reaches coverage 1, and
        // one inside on two reaches 0.5.
        constexpr int kSamples = 4; // rows of samples in each row of pixels
        std::vector<const Edge*> active;
        std::vector<std::pair<double, int>> crossings;
        size_t next = 0;
        for (int row = firstRow; row < lastRow; ++row) {
            // The count is kept for the whole canvas, so once a picture has used its budget every
            // later fill and text stops too.
            if (++work_ > maxWork_) {
                return;
            }
            int left = static_cast<int>(width_), right = 0;
            for (int sample = 0; sample < kSamples; ++sample) {
                double y = row + (sample + 0.5) / kSamples;
                while (next < edges.size() && edges[next].y0 <= y) {
                    active.push_back(&edges[next++]);
                }
                // An edge covers [y0, y1), so where two edges meet at a vertex only one of them is
                // crossed.
                std::erase_if(active, [y](const Edge* e) { return e->y1 <= y; });
                crossings.clear();
                for (const Edge* e : active) {
                    if (e->y0 <= y) {
                        crossings.emplace_back(e->x0 + (y - e->y0) * e->slope, e->direction);
                    }
                }
                // Pairs sort by x, with ties broken by direction.
                std::sort(crossings.begin(), crossings.end());
                work_ += 2 * (active.size() + crossings.size()) + 1; // sorting counted too
                int winding = 0;
                for (size_t i = 0; i + 1 < crossings.size(); ++i) {
                    winding += crossings[i].second;
                    // Even-odd fills between crossings 0 and 1, 2 and 3, and so on; nonzero fills
                    // wherever the running sum is not 0. Two overlapping squares drawn the same
                    // way give +1, +1, -1, -1: nonzero fills all three gaps, while even-odd leaves
                    // the middle one empty.
                    bool inside = evenOdd ? (i % 2) == 0 : winding != 0;
                    if (inside) {
                        Span(crossings[i].first, crossings[i + 1].first, 1.0f / kSamples, left,
                             right);
                    }
                }
            }
            for (int x = left; x < right; ++x) {
                // Float rounding can take the sum a little past 1; the cap keeps each pixel's
                // alpha within the opacity.
                double a = std::min(1.0, static_cast<double>(cover_[x])) * alpha;
                if (a <= 0) {
                    continue;
                }
                Blend(static_cast<uint32_t>(x), static_cast<uint32_t>(row), colour, a);
            }
            // Spans leave coverage in [left, right], the spare cell included.
            if (left <= right) {
                // Clearing only the touched cells keeps each row's cost in line with its spans
                // rather than with the canvas width.
                std::fill(cover_.begin() + left, cover_.begin() + right + 1, 0.0f);
            }
        }
    }

    // Draws a line of text (UTF-8) from the pen (in user units, which the
    // matrix maps onto pixels) on its baseline, or centred on the pen or
    // ending there, the baseline moved as dominant-baseline says; gives its
    // width in user units. Text that the matrix turns, slants or stretches
    // is filled from the glyphs' outlines under the matrix, as shapes are;
    // other text is drawn from FreeType's own renderings of the glyphs.
    double Text(const std::string& text, Point pen, const Matrix& matrix, double fontSize,
                const FontRequest& request, int anchor, Baseline baseline, Colour colour,
                double alpha) {
        // Pixel size and origin come from the matrix: font-size 16 at scale 1.5 is 24 pixels.
        const double scale = matrix.Scale();
        const double size = fontSize * scale; // in pixels
        const Point origin = matrix.Apply(pen);
        // Nothing is drawn, and the width is 0 so the pen does not move, when the text would be
        // under 1 pixel or over 2048, the matrix is degenerate, there is no opacity, or the origin
        // is not finite or lies beyond 1e7 pixels.
        if (!(size >= 1) || size > 2048 || !(scale > 0) || alpha <= 0 || !std::isfinite(origin.x) ||
            !std::isfinite(origin.y) || std::abs(origin.x) > 1e7 || std::abs(origin.y) > 1e7) {
            return 0;
        }
        FT_Face face = Fonts::Shared().Face(request);
        if (face == nullptr) {
            return 0;
        }
        // Upright means no turn or skew and equal positive scales on both axes, to within a
        // relative 1e-9. Such text can use FreeType's renderings at the pixel size.
        const bool upright = matrix.b == 0 && matrix.c == 0 && matrix.a > 0 &&
                             std::abs(matrix.a - matrix.d) <= 1e-9 * matrix.a;
        // Outlines unhinted, as they are turned; renderings hinted.
        const FT_Int32 measure = upright ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
        // The pixel size is rounded, so 23.6 becomes 24; both renderings and outlines use this
        // whole size.
        const FT_UInt pixels = static_cast<FT_UInt>(std::lround(size));
        // The glyph of the character in its size, from the chosen face or
        // one that has the character; nullptr when there is none.
        auto load = [&](uint32_t code, FT_Int32 flags) {
            FT_Face from = face;
            // A character the chosen face lacks is taken from Fonts::Fallback when some face has
            // it. Otherwise it comes from the chosen face, as that face's glyph 0.
            if (FT_Get_Char_Index(face, code) == 0) {
                if (FT_Face other = Fonts::Shared().Fallback(code)) {
                    from = other;
                }
            }
            // The size is set on every load because faces are shared, and another call may have
            // left a different size on them.
            if (FT_Set_Pixel_Sizes(from, 0, pixels) != 0 || FT_Load_Char(from, code, flags) != 0) {
                return static_cast<FT_GlyphSlot>(nullptr);
            }
            return from->glyph;
        };
        std::vector<uint32_t> codes;
        for (size_t at = 0; at < text.size();) {
            uint32_t code = 0;
            size_t length = platform::Utf8Decode(text, at, code);
            // When Utf8Decode gives length 0, the byte becomes U+FFFD and the scan moves on by one
            // byte.
            codes.push_back(length == 0 ? 0xFFFD : code);
            at += length == 0 ? 1 : length;
        }
        double width = 0; // in pixels
        for (uint32_t code : codes) {
            if (FT_GlyphSlot glyph = load(code, measure)) {
                // Advances are 26.6 fixed point, so dividing by 64 gives pixels. A character with
                // no glyph adds nothing.
                width += glyph->advance.x / 64.0;
            }
        }
        // The pen moves along the line's own axes: back by the anchor's
        // share of the width, down by the baseline's shift.
        pen.x -= (anchor == 1 ? width / 2 : anchor == 2 ? width : 0) / scale;
        // The shift is added to y, which grows downward, so a positive shift lowers the glyphs
        // until the named baseline sits at the pen.
        pen.y += BaselineShift(face, pixels, baseline) / scale;
        if (upright) {
            DrawRendered(codes, load, matrix.Apply(pen), colour, alpha);
        } else {
            for (uint32_t code : codes) {
                if (work_ > maxWork_) {
                    break;
                }
                const FT_GlyphSlot glyph = load(code, measure);
                if (glyph == nullptr) {
                    continue;
                }
                // Only outline glyphs are drawn this way; other glyphs are skipped but still
                // advance the pen. The outline's matrix takes glyph pixels to user units (divided
                // by scale, y flipped) at the pen, then onto the page by the text's matrix.
                if (glyph->format == FT_GLYPH_FORMAT_OUTLINE && glyph->outline.n_points > 0) {
                    // Glyph units are pixels of the font's size, y up.
                    Outline outline(matrix.Times(Translate(pen.x, pen.y))
                                        .Times(ScaleBy(1 / scale, -1 / scale)));
                    AddGlyphOutline(glyph->outline, outline);
                    std::vector<std::vector<Point>> polygons;
                    for (const Subpath& subpath : outline.Subpaths()) {
                        if (subpath.points.size() >= 3) {
                            polygons.push_back(subpath.points);
                        }
                    }
                    // Each glyph is filled on its own, with the fill rule FreeType reports for its
                    // outline.
                    Fill(polygons, (glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) != 0, colour,
                         alpha);
                }
                // The advance, converted back to user units, moves the pen along the line's own x
                // axis.
                pen.x += glyph->advance.x / 64.0 / scale;
            }
        }
        // The width in user units. DrawText adds it to its pen, so the next piece follows on.
        return width / scale;
    }

  private:
    // The glyphs of codes as FreeType renders them, from the origin in
    // pixels on the baseline.
    template <typename Load>
    void DrawRendered(const std::vector<uint32_t>& codes, Load& load, Point origin, Colour colour,
                      double alpha) {
        // The pen keeps its fractions and is rounded for each glyph. The baseline is rounded once,
        // so every glyph sits on the same row.
        double penX = origin.x;
        const int baseline = static_cast<int>(std::lround(origin.y));
        for (uint32_t code : codes) {
            // Glyphs that would start beyond the right edge are not loaded, nor is any glyph once
            // the work budget is spent.
            if (work_ > maxWork_ || penX > width_) {
                return;
            }
            const FT_GlyphSlot glyph = load(code, FT_LOAD_RENDER);
            if (glyph == nullptr) {
                continue;
            }
            const FT_Bitmap& bitmap = glyph->bitmap;
            // bitmap_left is the offset from the pen to the bitmap's left column; bitmap_top is
            // the height of its top row above the baseline.
            const long left = std::lround(penX) + glyph->bitmap_left;
            const long top = baseline - glyph->bitmap_top;
            // Each bitmap's pixels count towards the shared work budget.
            work_ += uint64_t{bitmap.rows} * bitmap.width + 1;
            // Only 8-bit grey renderings are blended. Other pixel modes draw nothing but still
            // advance the pen.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                for (unsigned row = 0; row < bitmap.rows; ++row) {
                    long y = top + static_cast<long>(row);
                    if (y < 0 || y >= static_cast<long>(height_)) {
                        continue;
                    }
                    // Rows are pitch bytes apart, which may be more than the width.
                    const unsigned char* from =
                        bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
                    for (unsigned column = 0; column < bitmap.width; ++column) {
                        long x = left + static_cast<long>(column);
                        if (x >= 0 && x < static_cast<long>(width_) && from[column] != 0) {
                            Blend(static_cast<uint32_t>(x), static_cast<uint32_t>(y), colour,
                                  alpha * from[column] / 255.0);
                        }
                    }
                }
            }
            penX += glyph->advance.x / 64.0;
        }
    }

    // How far below the alphabetic baseline the baseline that
    // dominant-baseline names lies, in pixels of the face at its size:
    // central halfway between the ascent and the descent, middle half an
    // x-height up, hanging and mathematical at a share of the ascent, the
    // edges at the ascent and the descent.
    static double BaselineShift(FT_Face face, FT_UInt pixels, Baseline baseline) {
        // The alphabetic baseline returns 0 without touching the face. Otherwise the size is set
        // again because the face is shared, and the metrics are read in 26.6 fixed point.
        if (baseline == Baseline::alphabetic || FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
            return 0;
        }
        const double ascent = face->size->metrics.ascender / 64.0;
        const double descent = -face->size->metrics.descender / 64.0;
        switch (baseline) {
        case Baseline::alphabetic:
            return 0;
        case Baseline::central:
            // With ascent 12 and descent 4, the glyphs drop (12 - 4) / 2 = 4 pixels, which puts
            // the middle of that span on y.
            return (ascent - descent) / 2;
        case Baseline::middle: {
            double xHeight = ascent * 0.5;
            // The x-height is the top of the 'x' glyph above the baseline, or half the ascent when
            // 'x' cannot be loaded. An x-height of 8 lowers the text by 4.
            if (FT_Load_Char(face, 'x', FT_LOAD_DEFAULT) == 0) {
                xHeight = face->glyph->metrics.horiBearingY / 64.0;
            }
            return xHeight / 2;
        }
        case Baseline::hanging:
            // With ascent 12 the text drops 9.6 pixels.
            return ascent * 0.8;
        case Baseline::mathematical:
            return ascent * 0.5;
        case Baseline::textTop:
            return ascent;
        case Baseline::textBottom:
            // The result is negative: the text rises by the descent, so its bottom edge lies on y.
            return -descent;
        }
        return 0;
    }

    // The contours of a glyph's outline into the shape, in glyph units
    // (26.6 fixed point read as pixels).
    static void AddGlyphOutline(FT_Outline& glyph, Outline& outline) {
        FT_Outline_Funcs funcs{};
        // Lambdas that capture nothing convert to the plain function pointers that
        // FT_Outline_Funcs holds, and returning 0 lets decomposition go on. Each new contour
        // closes the one before it, since glyph contours are closed shapes.
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* shape = static_cast<Outline*>(user);
            shape->Close();
            shape->MoveTo({to->x / 64.0, to->y / 64.0});
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            static_cast<Outline*>(user)->LineTo({to->x / 64.0, to->y / 64.0});
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            static_cast<Outline*>(user)->QuadTo({control->x / 64.0, control->y / 64.0},
                                                {to->x / 64.0, to->y / 64.0});
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to,
                            void* user) {
            static_cast<Outline*>(user)->CubicTo({c1->x / 64.0, c1->y / 64.0},
                                                 {c2->x / 64.0, c2->y / 64.0},
                                                 {to->x / 64.0, to->y / 64.0});
            return 0;
        };
        // The outline is passed to every callback as user data.
        FT_Outline_Decompose(&glyph, &funcs, &outline);
        // Closes the last contour, which no later move_to closes.
        outline.Close();
    }

    // The colour at coverage a over the pixel (its alpha not multiplied
    // into its colour).
    void Blend(uint32_t x, uint32_t y, Colour colour, double a) {
        // Source-over blending with straight alpha; below is how much of the old pixel still shows
        // through.
        unsigned char* p = rgba_ + (size_t{y} * width_ + x) * 4;
        const double below = p[3] / 255.0 * (1 - a);
        const double alpha = a + below;
        if (alpha <= 0) {
            return;
        }
        auto mix = [&](unsigned char over, unsigned char under) {
            return static_cast<unsigned char>(
                std::clamp((over * a + under * below) / alpha + 0.5, 0.0, 255.0));
        };
        // For red at 0.5 over opaque white: below is 0.5 and alpha is 1, so red stays 255 and
        // green (0 + 255 × 0.5) rounds to 128. Over a transparent pixel, below is 0 and the colour
        // is written as it is, with alpha a.
        p[0] = mix(colour.r, p[0]);
        p[1] = mix(colour.g, p[1]);
        p[2] = mix(colour.b, p[2]);
        p[3] = static_cast<unsigned char>(std::clamp(alpha * 255 + 0.5, 0.0, 255.0));
    }

    struct Edge {
        // direction is +1 for an edge that ran down the page and -1 for one that ran up; y0 < y1
        // always holds.
        double x0, y0, y1, slope;
        int direction;
    };

    // Adds coverage over [from, to), the ends in part.
    void Span(double from, double to, float weight, int& left, int& right) {
        // Clipped to [0, width]. From 2.25 to 4.5 at weight 0.25, cell 2 gains 0.1875, cell 3
        // gains 0.25 and cell 4 gains 0.125.
        from = std::max(from, 0.0);
        to = std::min(to, static_cast<double>(width_));
        if (!(to > from)) {
            return;
        }
        int a = static_cast<int>(from), b = static_cast<int>(to);
        left = std::min(left, a);
        // right is one past the last cell with coverage, at most width, and Fill blends [left,
        // right).
        right = std::max(right, std::min(b + 1, static_cast<int>(width_)));
        work_ += static_cast<uint64_t>(b - a) + 1;
        if (a == b) {
            cover_[a] += weight * static_cast<float>(to - from);
            return;
        }
        cover_[a] += weight * static_cast<float>(a + 1 - from);
        for (int x = a + 1; x < b; ++x) {
            cover_[x] += weight;
        }
        // When to equals width, b is width and this adds 0 to the spare cell; that is why cover_
        // has width + 1 cells.
        cover_[b] += weight * static_cast<float>(to - b); // cover_ has a spare cell
    }

    uint32_t width_, height_;
    unsigned char* rgba_;
    // Coverage of the row being drawn, one cell per pixel plus a spare, and zero between rows.
    std::vector<float> cover_;
    uint64_t maxWork_;
    // Work done so far by every fill and text on this canvas, counted in rows, edges, crossings,
    // cells and bitmap pixels.
    uint64_t work_ = 0;
};

double SignedArea(const std::vector<Point>& polygon) {
    // The shoelace formula, whose sign tells which way the polygon turns: (0,0), (1,0), (1,1),
    // (0,1) gives +1, and the reverse order gives -1.
    double area = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % polygon.size()];
        area += p.x * q.y - q.x * p.y;
    }
    return area / 2;
}

// Every piece turns the same way, so that where they overlap the nonzero
// rule fills them once.
void AddTurned(std::vector<std::vector<Point>>& pieces, std::vector<Point> piece) {
    // With every piece turning the same way, overlapping pieces add to the winding instead of
    // cancelling.
    if (SignedArea(piece) < 0) {
        std::reverse(piece.begin(), piece.end());
    }
    pieces.push_back(std::move(piece));
}

std::vector<Point> Disc(Point centre, double radius) {
    // One point per pixel of radius plus 8, from 8 to 64 points, so radius 5 gives 13. The radius
    // is in pixels, as the stroke outline is.
    int n = ClampedInt(radius + 8, 8, 64);
    std::vector<Point> disc;
    for (int i = 0; i < n; ++i) {
        double t = 2 * std::numbers::pi * i / n;
        disc.push_back({centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    }
    return disc;
}

// The outline of a stroke as pieces to fill: a band along each line, a disc
// at each joint (round joins), and the caps.
std::vector<std::vector<Point>> StrokePieces(const std::vector<Subpath>& subpaths, double width,
                                             Cap cap) {
    // Joints beyond these are left square.
    constexpr size_t kMaxDiscs = 16384;
    // Works in pixels on runs that Outline has already transformed, so width is already the scaled
    // stroke width.
    std::vector<std::vector<Point>> pieces;
    size_t discs = 0;
    double half = width / 2;
    for (const Subpath& subpath : subpaths) {
        const std::vector<Point>& p = subpath.points;
        // A closed run also has a segment from its last point back to its first.
        size_t segments = subpath.closed ? p.size() : p.size() - 1;
        if (p.empty()) {
            continue;
        }
        for (size_t i = 0; i < segments && p.size() > 1; ++i) {
            Point a = p[i], b = p[(i + 1) % p.size()];
            double length = std::hypot(b.x - a.x, b.y - a.y);
            if (!(length > 0)) {
                continue;
            }
            // The unit normal times half the width. From (0, 0) to (10, 0) with half 2, the normal
            // is (0, 2) and the band is (0, 2), (10, 2), (10, -2), (0, -2).
            double nx = -(b.y - a.y) / length * half, ny = (b.x - a.x) / length * half;
            double ex = 0, ey = 0; // square caps reach past the ends
            // Square caps lengthen only the first and last segments of an open run, by half the
            // width, so the band above would run from x = -2 to x = 12.
            if (cap == Cap::square && !subpath.closed) {
                ex = (b.x - a.x) / length * half;
                ey = (b.y - a.y) / length * half;
            }
            double ax = a.x - (i == 0 ? ex : 0), ay = a.y - (i == 0 ? ey : 0);
            double bx = b.x + (i + 1 == segments ? ex : 0), by = b.y + (i + 1 == segments ? ey : 0);
            AddTurned(
                pieces,
                {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}});
        }
        for (size_t i = 0; i < p.size() && discs < kMaxDiscs; ++i) {
            bool end = !subpath.closed && (i == 0 || i + 1 == p.size());
            // Strokes under 1.5 pixels wide get no discs. At the ends of an open run, a disc is
            // added only for round caps.
            if (half < 0.75 || (end && cap != Cap::round)) {
                continue;
            }
            if (!end && p.size() > 2) {
                // A joint that barely turns (as along a curve) leaves no gap
                // worth a disc.
                const Point& before = p[(i + p.size() - 1) % p.size()];
                const Point& after = p[(i + 1) % p.size()];
                double ux = p[i].x - before.x, uy = p[i].y - before.y;
                double vx = after.x - p[i].x, vy = after.y - p[i].y;
                // The angle between the incoming and outgoing directions, from 0 to pi. With half
                // 5, a turn under 0.05 radians is skipped, since then half × turn < 0.25.
                double turn = std::atan2(std::abs(ux * vy - uy * vx), ux * vx + uy * vy);
                if (half * turn < 0.25) {
                    continue;
                }
            }
            AddTurned(pieces, Disc(p[i], half));
            ++discs;
        }
        // A run of one point, as a lone move leaves, becomes a dot of the stroke's width when the
        // cap is round or square.
        if (p.size() == 1 && cap != Cap::butt) {
            AddTurned(pieces, Disc(p[0], half)); // a dot
        }
    }
    return pieces;
}

// The deepest the style stack may grow; elements deeper than this are skipped along with their
// content.
constexpr int kMaxDepth = 256;

class SvgReader {
  public:
    // The reader keeps views into bytes, and the attributes it reads are views too, so the bytes
    // must outlive it. tagBudget_ is eight per byte plus 65536; it can read bytes_ because bytes_
    // is declared, and so set, before it.
    SvgReader(std::string_view bytes, Canvas& canvas) : bytes_(bytes), canvas_(canvas) {}

    // An empty stack tells Walk to start at the root.
    void Run(uint32_t width, uint32_t height) {
        std::vector<Style> styles;
        Walk(0, styles, width, height);
    }

  private:
    // Draws the elements from `at`: the whole picture from its root when
    // styles is empty, else the one element that starts there (a use
    // element's target) with the style of the use on top of styles.
    void Walk(size_t at, std::vector<Style>& styles, uint32_t width, uint32_t height) {
        // One pass over the tags. Each start tag of a drawn element pushes a style and its
        // Element, each end tag pops them, and skipDepth counts the tags open inside an element
        // that is not drawn. floor is the stack height on entry, and a walk for a use returns once
        // the stack falls back to it.
        const size_t floor = styles.size();
        size_t skipDepth = 0; // inside an element whose content is skipped
        bool root = styles.empty();
        // The picture and every use target walked again share this budget, so uses of large groups
        // cannot multiply the work without end.
        while (at < bytes_.size() && tagBudget_ > 0) {
            --tagBudget_;
            size_t open = bytes_.find('<', at);
            if (open == std::string_view::npos) {
                break;
            }
            std::string_view rest = bytes_.substr(open);
            auto skipPast = [&](std::string_view end) {
                size_t found = bytes_.find(end, open);
                return found == std::string_view::npos ? bytes_.size() : found + end.size();
            };
            // Comments, CDATA, processing instructions and declarations are stepped over. Text
            // between tags is read only by DrawText.
            if (rest.starts_with("<!--")) {
                at = skipPast("-->");
                continue;
            }
            if (rest.starts_with("<![CDATA[")) {
                at = skipPast("]]>");
                continue;
            }
            if (rest.starts_with("<?")) {
                at = skipPast("?>");
                continue;
            }
            if (rest.starts_with("<!")) {
                at = skipPast(">");
                continue;
            }
            bool closing = rest.starts_with("</");
            Attributes attributes;
            bool empty = false;
            std::string_view name;
            at = ReadTag(open + (closing ? 2 : 1), name, attributes, empty);
            if (closing) {
                // Inside skipped content, an end tag only lowers skipDepth. Otherwise it pops the
                // element it closes, as the tags are taken to be well nested.
                if (skipDepth > 0) {
                    --skipDepth;
                } else if (styles.size() > floor) {
                    styles.pop_back();
                    ancestors_.pop_back();
                }
                // The root walk returns when its svg element closes; a use's walk returns when its
                // target closes.
                if (skipDepth == 0 && styles.size() <= floor && !root) {
                    return; // past the end of what was to be drawn
                }
                continue;
            }
            // A start tag inside skipped content deepens the skip unless the tag closes itself.
            if (skipDepth > 0) {
                skipDepth += empty ? 0 : 1;
                continue;
            }
            // In the picture's own walk, a start tag met with the stack empty lies after the root,
            // and drawing ends there.
            if (styles.size() <= floor && !root && floor == 0) {
                return; // past the root's end
            }
            // A namespace prefix is dropped, so "svg:rect" is read as "rect".
            if (name.find(':') != std::string_view::npos) {
                name = name.substr(name.rfind(':') + 1); // svg:rect
            }
            // Set before ApplyStyle, so style-sheet selectors match this element against the
            // ancestors already on the stack.
            current_ = {name, Find(attributes, "id").value_or(""),
                        Find(attributes, "class").value_or("")};
            if (root) {
                root = false;
                // The first element must be svg; otherwise nothing is drawn.
                if (name != "svg") {
                    return;
                }
                Style style;
                style.matrix = RootMatrix(attributes, width, height);
                double box[4] = {};
                // Percent lengths are taken of this user-space size: the viewBox's width and
                // height, or else the root's width and height, 300 by 150 when these are absent.
                viewport_ = ViewBox(attributes, box)
                                ? Point{box[2], box[3]}
                                : Point{PlainLength(attributes, "width", 300),
                                        PlainLength(attributes, "height", 150)};
                // The sheets are read before the root's own style is applied, so their rules can
                // match the root too.
                ReadStyleSheets();
                // A root with display none draws nothing.
                if (!ApplyStyle(attributes, style)) {
                    return;
                }
                styles.push_back(style);
                ancestors_.push_back(current_);
                continue;
            }
            // Each child starts from a copy of its parent's style.
            Style style = styles.back();
            // The use's own attributes are applied, and its target is drawn with them; the use's
            // content is skipped afterwards.
            if (name == "use" && styles.size() < kMaxDepth && uses_ < kMaxUses &&
                ApplyStyle(attributes, style)) {
                Use(attributes, style, styles, width, height);
                skipDepth = empty ? 0 : 1;
                // When the use was itself the one element that an enclosing use's walk came to
                // draw, that walk is done.
                if (skipDepth == 0 && styles.size() <= floor) {
                    return;
                }
                continue;
            }
            // DrawText reads through the element's end tag, so no style is pushed for it. An empty
            // text element draws nothing and falls through to be skipped.
            if (name == "text" && !empty && styles.size() < kMaxDepth &&
                ApplyStyle(attributes, style)) {
                at = DrawText(at, attributes, style);
                if (styles.size() <= floor && floor > 0) {
                    return; // the target was a text element
                }
                continue;
            }
            // The target of a use may be a symbol, drawn as a group.
            bool group = name == "g" || name == "a" || name == "svg" || name == "switch" ||
                         (name == "symbol" && floor > 0 && styles.size() == floor);
            // Elements that are neither group nor shape, among them defs, gradients and style, are
            // skipped with their content. So is a symbol, unless it is the very element a use
            // draws.
            bool shape = name == "rect" || name == "circle" || name == "ellipse" ||
                         name == "line" || name == "polyline" || name == "polygon" ||
                         name == "path";
            // Elements too deep, or with display none, are skipped as well.
            if ((!group && !shape) || styles.size() >= kMaxDepth ||
                !ApplyStyle(attributes, style)) {
                skipDepth = empty ? 0 : 1;
                if (skipDepth == 0 && styles.size() <= floor && floor > 0) {
                    return;
                }
                continue;
            }
            // A nested svg adds its own placement and viewBox mapping to the inherited matrix.
            if (name == "svg") {
                style.matrix = style.matrix.Times(NestedMatrix(attributes));
            }
            // Shapes are drawn when their start tag is met, in document order, so later ones paint
            // over earlier ones.
            if (shape) {
                Draw(name, attributes, style);
            }
            // Only elements with content push a style; an empty element's style serves that
            // element alone.
            if (!empty) {
                styles.push_back(style);
                ancestors_.push_back(current_);
            }
            if (styles.size() <= floor && floor > 0) {
                return; // the target was one empty element
            }
        }
    }

    // Draws what a use element names, moved by its x and y.
    void Use(const Attributes& attributes, Style style, std::vector<Style>& styles, uint32_t width,
             uint32_t height) {
        // href is tried first, then xlink:href. Only a same-document "#id" is followed, and
        // nothing is drawn beyond eight uses deep.
        std::optional<std::string_view> link = Find(attributes, "href");
        link = link ? link : Find(attributes, "xlink:href");
        if (!link || !platform::TrimAsciiSpace(*link).starts_with("#") ||
            useDepth_ >= kMaxUseDepth) {
            return;
        }
        // The target is found by searching the text for its id attribute.
        size_t target = ElementWithId(platform::TrimAsciiSpace(*link).substr(1));
        if (target == std::string_view::npos) {
            return;
        }
        ++uses_;
        ++useDepth_;
        // The x and y offset is applied to the target's points before the use's own transform, so
        // it is measured in the use's coordinates.
        style.matrix =
            style.matrix.Times(Translate(Length(attributes, "x", 0), Length(attributes, "y", 0)));
        // The use's entry sits on both stacks while its target is walked, so selectors see the use
        // as the target's ancestor.
        ancestors_.push_back(current_);
        styles.push_back(style);
        size_t depth = styles.size();
        Walk(target, styles, width, height);
        // Truncating to below the use's entry drops it, along with anything the target's walk left
        // behind, even when that walk was cut short.
        styles.resize(depth - 1);
        ancestors_.resize(depth - 1);
        --useDepth_;
    }

    // Where the start tag of the element with the id begins, or npos.
    size_t ElementWithId(std::string_view id) const {
        // Finds the earliest id attribute in double or single quotes with white space before it,
        // so data-id or gid do not match. Only the first such match of each quote kind is taken.
        size_t at = std::string_view::npos;
        for (char quote : {'"', '\''}) {
            std::string attribute = "id=" + std::string(1, quote) + std::string(id) + quote;
            for (size_t found = bytes_.find(attribute); found != std::string_view::npos;
                 found = bytes_.find(attribute, found + 1)) {
                if (found > 0 && platform::IsAsciiSpace(bytes_[found - 1])) {
                    at = std::min(at, found);
                    break;
                }
            }
        }
        // The start tag is the nearest '<' before the attribute; npos stays npos.
        return at == std::string_view::npos ? at : bytes_.rfind('<', at);
    }

    // Draws the text element whose content starts at `at` (its tspan
    // pieces joined, spaces collapsed) and gives where the element ends.
    size_t DrawText(size_t at, const Attributes& attributes, const Style& style) {
        // The pen in user units: where the next piece of text starts. A
        // tspan that moves it starts a piece of its own there.
        Point pen{FirstLength(attributes, "x") + FirstLength(attributes, "dx"),
                  FirstLength(attributes, "y") + FirstLength(attributes, "dy")};
        // Holds the characters of the current piece until a positioned tspan, or the end, flushes
        // it.
        std::string text;
        auto flush = [&]() {
            std::string line;
            for (char c : text) {
                // White space collapses: each run of spaces, tabs and line breaks becomes one
                // space, and leading and trailing ones go, so "  Hello\n   world " draws "Hello
                // world".
                c = platform::IsAsciiSpace(c) ? ' ' : c;
                if (c != ' ' || (!line.empty() && line.back() != ' ')) {
                    line += c;
                }
            }
            while (!line.empty() && line.back() == ' ') {
                line.pop_back();
            }
            text.clear();
            double scale = style.matrix.Scale();
            // Text is drawn only with its fill. A fill of none draws nothing, and the pen does not
            // move on.
            if (style.fill.none || line.empty() || !(scale > 0)) {
                return;
            }
            // The width returned moves the pen, so an unpositioned piece after this one follows
            // on.
            pen.x += canvas_.Text(line, pen, style.matrix, style.fontSize,
                                  {style.fontFamily, style.bold, style.italic}, style.anchor,
                                  style.baseline, ColourOf(style.fill, style),
                                  style.fillOpacity * style.opacity);
        };
        // depth counts open elements, the text element itself first. Reaching 0 at its end tag
        // stops the loop with at just past that tag.
        size_t depth = 1;
        while (at < bytes_.size() && depth > 0) {
            if (bytes_[at] != '<') {
                size_t next = std::min(bytes_.find('<', at), bytes_.size());
                // Character data between tags; entities are decoded here, since the raw bytes
                // still hold them.
                text += DecodeEntities(bytes_.substr(at, next - at));
                at = next;
                continue;
            }
            size_t close = std::min(bytes_.find('>', at), bytes_.size());
            std::string_view tag = bytes_.substr(at, close - at);
            if (tag.starts_with("</")) {
                --depth;
            } else if (!tag.starts_with("<!") && !tag.starts_with("<?")) {
                std::string_view name;
                Attributes piece;
                bool empty = false;
                ReadTag(at + 1, name, piece, empty);
                // Tags inside the text nest, but a tspan's own styling is not read: every piece
                // takes the text element's style.
                depth += empty ? 0 : 1;
                bool x = Find(piece, "x").has_value(), y = Find(piece, "y").has_value();
                bool dx = Find(piece, "dx").has_value(), dy = Find(piece, "dy").has_value();
                // A tspan with x, y, dx or dy draws what came before it and starts a piece at the
                // new pen. An absolute x or y replaces that coordinate; dx and dy add to it.
                if (name == "tspan" && (x || y || dx || dy)) {
                    flush();
                    pen.x = (x ? FirstLength(piece, "x") : pen.x) + FirstLength(piece, "dx");
                    pen.y = (y ? FirstLength(piece, "y") : pen.y) + FirstLength(piece, "dy");
                }
            }
            at = close + 1;
        }
        flush();
        return at;
    }

    // The first of a list of lengths (text may give one per character).
    static double FirstLength(const Attributes& attributes, std::string_view name) {
        // "10 20 30" gives 10, and an absent or unreadable value gives 0. A unit after the number
        // is ignored, so "5px" gives 5.
        Numbers numbers(Find(attributes, name).value_or(""));
        double value = 0;
        return numbers.Read(value) ? value : 0;
    }

    // Reads the name and attributes of a tag from `at` (past "<" or "</");
    // gives where the tag ends.
    size_t ReadTag(size_t at, std::string_view& name, Attributes& attributes, bool& empty) {
        // The name ends at white space, '/' or '>'. Attributes are views into the bytes, with
        // their entities not decoded.
        size_t end = std::min(bytes_.find_first_of(" \t\r\n/>", at), bytes_.size());
        name = bytes_.substr(at, end - at);
        at = end;
        while (at < bytes_.size()) {
            char c = bytes_[at];
            if (c == '>') {
                return at + 1;
            }
            if (c == '/') {
                // A '/' marks the tag empty, but a later attribute clears that again, so only a
                // '/' after the last attribute counts.
                empty = true;
                ++at;
                continue;
            }
            if (platform::IsAsciiSpace(c)) {
                ++at;
                continue;
            }
            empty = false;
            size_t nameEnd = std::min(bytes_.find_first_of(" \t\r\n=/>", at), bytes_.size());
            std::string_view attribute = bytes_.substr(at, nameEnd - at);
            at = std::min(bytes_.find_first_not_of(" \t\r\n", nameEnd), bytes_.size());
            // A name with no '=' after it is dropped, and reading goes on from the next word.
            if (at >= bytes_.size() || bytes_[at] != '=') {
                continue;
            }
            at = std::min(bytes_.find_first_not_of(" \t\r\n", at + 1), bytes_.size());
            if (at >= bytes_.size()) {
                break;
            }
            char quote = bytes_[at];
            // A quoted value runs to the matching quote, so a '>' inside it does not end the tag;
            // an unquoted value runs to white space or '>'.
            size_t close = quote == '"' || quote == '\'' ? bytes_.find(quote, at + 1)
                                                         : bytes_.find_first_of(" \t\r\n>", at);
            if (close == std::string_view::npos) {
                close = bytes_.size();
            }
            size_t valueAt = quote == '"' || quote == '\'' ? at + 1 : at;
            attributes.emplace_back(attribute, bytes_.substr(valueAt, close - valueAt));
            at = quote == '"' || quote == '\'' ? close + 1 : close;
        }
        // A tag with no '>' runs to the end of the bytes.
        return bytes_.size();
    }

    static std::optional<std::string_view> Find(const Attributes& attributes,
                                                std::string_view name) {
        // Among repeated attributes, the first wins.
        for (const auto& [key, value] : attributes) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }

    static double PlainLength(const Attributes& attributes, std::string_view name,
                              double otherwise) {
        // A value that book::SvgLength cannot read counts as absent.
        std::optional<std::string_view> value = Find(attributes, name);
        std::optional<double> length =
            value ? book::SvgLength(platform::TrimAsciiSpace(*value)) : std::nullopt;
        return length ? *length : otherwise;
    }

    // A shape's length; a percentage is of the root's user space: of its
    // width for x positions and widths, of its height for y ones, of their
    // mean for a radius.
    double Length(const Attributes& attributes, std::string_view name, double otherwise) const {
        std::optional<std::string_view> value = Find(attributes, name);
        // A percent length: "50%" for a width in a user space 200 wide is 100.
        if (value && platform::TrimAsciiSpace(*value).ends_with("%")) {
            std::optional<double> percent = ParseNumber(*value);
            if (!percent) {
                return otherwise;
            }
            // Any other name, r among them, takes the root's diagonal divided by the square root
            // of 2: for 300 by 400 that is sqrt((90000 + 160000) / 2), about 353.6.
            double of = std::sqrt((viewport_.x * viewport_.x + viewport_.y * viewport_.y) / 2);
            if (name == "x" || name == "cx" || name == "x1" || name == "x2" || name == "width" ||
                name == "rx") {
                of = viewport_.x;
            } else if (name == "y" || name == "cy" || name == "y1" || name == "y2" ||
                       name == "height" || name == "ry") {
                of = viewport_.y;
            }
            return *percent / 100 * of;
        }
        return PlainLength(attributes, name, otherwise);
    }

    // The mapping of a viewBox onto a viewport of the given size, as
    // preserveAspectRatio asks (xMidYMid meet unless it says otherwise).
    static Matrix ViewBoxMatrix(const Attributes& attributes, double width, double height,
                                double boxX, double boxY, double boxWidth, double boxHeight) {
        // meet fits the box inside the viewport with the smaller scale, and slice fills it with
        // the larger. For a 200 by 100 viewport and viewBox 0 0 100 100, meet gives scale 1 with
        // 100 units spare, centred by tx = 50; slice gives scale 2 and ty = -50.
        double sx = width / boxWidth, sy = height / boxHeight;
        std::string aspect = std::string(
            platform::TrimAsciiSpace(Find(attributes, "preserveAspectRatio").value_or("")));
        double tx = 0, ty = 0;
        // "none" stretches each axis on its own. The tests are substring searches, so "xMaxYMin
        // meet" is read through its parts, and anything without xMin or xMax is centred.
        if (aspect.find("none") == std::string::npos) {
            bool slice = aspect.find("slice") != std::string::npos;
            double s = slice ? std::max(sx, sy) : std::min(sx, sy);
            sx = sy = s;
            double freeX = width - boxWidth * s, freeY = height - boxHeight * s;
            tx = aspect.find("xMin") != std::string::npos   ? 0
                 : aspect.find("xMax") != std::string::npos ? freeX
                                                            : freeX / 2;
            ty = aspect.find("YMin") != std::string::npos   ? 0
                 : aspect.find("YMax") != std::string::npos ? freeY
                                                            : freeY / 2;
        }
        // The box's corner moves to the origin, the box is scaled, and then it moves by the
        // alignment.
        return Translate(tx, ty).Times(ScaleBy(sx, sy)).Times(Translate(-boxX, -boxY));
    }

    static bool ViewBox(const Attributes& attributes, double box[4]) {
        std::optional<std::string_view> value = Find(attributes, "viewBox");
        if (!value) {
            return false;
        }
        Numbers numbers(*value);
        // Four numbers, with commas or spaces between them.
        for (int i = 0; i < 4; ++i) {
            if (!numbers.Read(box[i])) {
                return false;
            }
        }
        // A box with a non-positive width or height counts as absent.
        return box[2] > 0 && box[3] > 0;
    }

    // The root's user space onto the picture's pixels: its viewBox, else
    // its own width and height (the picture may be drawn smaller than those).
    static Matrix RootMatrix(const Attributes& attributes, uint32_t width, uint32_t height) {
        double box[4] = {};
        if (!ViewBox(attributes, box)) {
            box[2] = PlainLength(attributes, "width", 300);
            box[3] = PlainLength(attributes, "height", 150);
            // Nothing is drawn: the zero matrix collapses every shape to one point, and text under
            // it has scale 0.
            if (!(box[2] > 0) || !(box[3] > 0)) {
                return ScaleBy(0, 0);
            }
            // Without a viewBox, each axis stretches on its own: a width of 300 drawn 600 pixels
            // wide scales x by 2.
            return ScaleBy(width / box[2], height / box[3]);
        }
        return ViewBoxMatrix(attributes, width, height, box[0], box[1], box[2], box[3]);
    }

    static Matrix NestedMatrix(const Attributes& attributes) {
        // x and y place the nested viewport within its parent.
        Matrix place = Translate(PlainLength(attributes, "x", 0), PlainLength(attributes, "y", 0));
        double box[4] = {};
        double width = PlainLength(attributes, "width", 0);
        double height = PlainLength(attributes, "height", 0);
        // A viewBox maps into the nested width and height only when both are positive; otherwise
        // the content keeps the parent's units.
        if (ViewBox(attributes, box) && width > 0 && height > 0) {
            return place.Times(
                ViewBoxMatrix(attributes, width, height, box[0], box[1], box[2], box[3]));
        }
        return place;
    }

    // Takes the element's presentation attributes and style declarations
    // (those win) into the style; false when it is not to be drawn at all.
    bool ApplyStyle(const Attributes& attributes, Style& style) {
        // The cascade runs in order: presentation attributes, then matched rules by rising
        // specificity, then the style attribute. Each later value overwrites, so the style
        // attribute wins over sheets, and sheets win over attributes.
        std::vector<std::pair<std::string_view, std::string_view>> properties;
        for (const auto& [key, value] : attributes) {
            properties.emplace_back(key, value);
        }
        // The style sheets' rules between the attributes and the style
        // attribute, the more specific later.
        std::vector<const Rule*> matched;
        for (const Rule& rule : rules_) {
            if (Matches(rule.selector)) {
                matched.push_back(&rule);
            }
        }
        // Stable, so among rules of equal specificity the one later in the sheets comes later and
        // wins.
        std::stable_sort(matched.begin(), matched.end(), [](const Rule* a, const Rule* b) {
            return a->specificity < b->specificity;
        });
        for (const Rule* rule : matched) {
            for (const auto& [key, value] : rule->declarations) {
                properties.emplace_back(key, value);
            }
        }
        // Declarations are split at ';' and ':' and trimmed; one without a colon is ignored.
        if (std::optional<std::string_view> declarations = Find(attributes, "style")) {
            std::string_view rest = *declarations;
            while (!rest.empty()) {
                size_t end = std::min(rest.find(';'), rest.size());
                std::string_view declaration = rest.substr(0, end);
                rest = rest.substr(std::min(end + 1, rest.size()));
                size_t colon = declaration.find(':');
                if (colon != std::string_view::npos) {
                    properties.emplace_back(
                        platform::TrimAsciiSpace(declaration.substr(0, colon)),
                        platform::TrimAsciiSpace(declaration.substr(colon + 1)));
                }
            }
        }
        bool shown = true;
        Paint fill = style.fill, stroke = style.stroke;
        for (const auto& [key, raw] : properties) {
            std::string_view value = platform::TrimAsciiSpace(raw);
            // "inherit" keeps the value the parent passed down, as does any value that cannot be
            // read.
            if (value == "inherit") {
                continue;
            }
            if (key == "fill") {
                fill = PaintOf(value).value_or(fill);
            } else if (key == "stroke") {
                stroke = PaintOf(value).value_or(stroke);
            } else if (key == "color") {
                style.colour = ParseColour(value).value_or(style.colour);
            } else if (key == "stroke-width") {
                if (std::optional<double> width = book::SvgLength(value); width && *width >= 0) {
                    style.strokeWidth = *width;
                }
            } else if (key == "fill-opacity") {
                style.fillOpacity = ParseOpacity(value, style.fillOpacity);
            } else if (key == "stroke-opacity") {
                style.strokeOpacity = ParseOpacity(value, style.strokeOpacity);
            } else if (key == "opacity") {
                // Opacity multiplies down the tree: 0.5 on a group and 0.5 on a shape inside it
                // give 0.25.
                style.opacity *= ParseOpacity(value, 1);
            } else if (key == "fill-rule") {
                style.evenOdd = value == "evenodd";
            } else if (key == "stroke-linecap") {
                style.cap = value == "round"    ? Cap::round
                            : value == "square" ? Cap::square
                                                : Cap::butt;
            } else if (key == "display" && value == "none") {
                shown = false;
            } else if (key == "transform") {
                // Each transform composes onto the inherited matrix, so a child's transform
                // applies to its points before the group's does.
                style.matrix = style.matrix.Times(ParseTransform(value));
            } else if (key == "font-size") {
                if (std::optional<double> size = FontSize(value, style.fontSize)) {
                    style.fontSize = *size;
                }
            } else if (key == "dominant-baseline") {
                style.baseline = BaselineOf(value);
            } else if (key == "font-family") {
                style.fontFamily = std::string(value);
            } else if (key == "font-weight") {
                // Bold means "bold", "bolder" or a weight of 600 or more. "normal" cannot be read
                // as a number and counts as 400.
                style.bold =
                    value == "bold" || value == "bolder" || ParseNumber(value).value_or(400) >= 600;
            } else if (key == "font-style") {
                style.italic = value == "italic" || value == "oblique";
            } else if (key == "text-anchor") {
                style.anchor = value == "middle" ? 1 : value == "end" ? 2 : 0;
            }
        }
        style.fill = fill;
        style.stroke = stroke;
        return shown;
    }

    // A font-size as CSS writes it, against the size inherited: a length,
    // a percentage or em of the inherited size, or a keyword; nothing for
    // what is none of these.
    static std::optional<double> FontSize(std::string_view value, double inherited) {
        // Keywords map to fixed pixel sizes, whatever size is inherited.
        static constexpr std::pair<std::string_view, double> kKeywords[] = {
            {"xx-small", 9}, {"x-small", 10}, {"small", 13},    {"medium", 16},
            {"large", 18},   {"x-large", 24}, {"xx-large", 32}, {"xxx-large", 48}};
        for (const auto& [name, size] : kKeywords) {
            if (value == name) {
                return size;
            }
        }
        if (value == "smaller" || value == "larger") {
            // smaller divides by 1.2 and larger multiplies by it, so 16 becomes about 13.3 or
            // 19.2.
            return inherited * (value == "smaller" ? 1 / 1.2 : 1.2);
        }
        std::optional<double> number = ParseNumber(value);
        // "150%" of an inherited 16 is 24, and "2em" is 32. rem falls through to SvgLength, and
        // any size not above 0 is refused.
        if (number && value.ends_with("%")) {
            return *number > 0 ? std::optional<double>(inherited * *number / 100) : std::nullopt;
        }
        if (number && value.ends_with("em") && !value.ends_with("rem")) {
            return *number > 0 ? std::optional<double>(inherited * *number) : std::nullopt;
        }
        std::optional<double> size = book::SvgLength(value);
        return size && *size > 0 ? size : std::nullopt;
    }

    static Baseline BaselineOf(std::string_view value) {
        static constexpr std::pair<std::string_view, Baseline> kNames[] = {
            {"central", Baseline::central},          {"middle", Baseline::middle},
            {"hanging", Baseline::hanging},          {"mathematical", Baseline::mathematical},
            {"text-before-edge", Baseline::textTop}, {"text-top", Baseline::textTop},
            {"before-edge", Baseline::textTop},      {"text-after-edge", Baseline::textBottom},
            {"text-bottom", Baseline::textBottom},   {"after-edge", Baseline::textBottom},
            {"ideographic", Baseline::textBottom},
        };
        for (const auto& [name, baseline] : kNames) {
            if (value == name) {
                return baseline;
            }
        }
        // Anything else, auto among them, is the alphabetic baseline.
        return Baseline::alphabetic;
    }

    void Draw(std::string_view name, const Attributes& attributes, const Style& style) {
        // The outline is built in user units under the element's matrix, then filled and stroked
        // from its pixel runs.
        Outline outline(style.matrix);
        bool closedShape = true;
        if (name == "rect") {
            double x = Length(attributes, "x", 0), y = Length(attributes, "y", 0);
            double w = Length(attributes, "width", 0), h = Length(attributes, "height", 0);
            // A rect with a zero, negative or unreadable width or height draws nothing.
            if (!(w > 0) || !(h > 0)) {
                return;
            }
            double rx = Length(attributes, "rx", -1), ry = Length(attributes, "ry", -1);
            // A missing radius takes the other's value: rx alone gives ry = rx, and neither gives
            // square corners.
            rx = rx < 0 ? std::max(ry, 0.0) : rx;
            ry = ry < 0 ? rx : ry;
            // Each radius is at most half its side, so rx 30 on a width of 40 becomes 20.
            rx = std::min(rx, w / 2);
            ry = std::min(ry, h / 2);
            if (rx > 0 && ry > 0) {
                // The corners are quarter arcs with the sweep flag set, and the outline runs
                // clockwise on the page from the top edge.
                outline.MoveTo({x + rx, y});
                outline.LineTo({x + w - rx, y});
                outline.ArcTo(rx, ry, 0, false, true, {x + w, y + ry});
                outline.LineTo({x + w, y + h - ry});
                outline.ArcTo(rx, ry, 0, false, true, {x + w - rx, y + h});
                outline.LineTo({x + rx, y + h});
                outline.ArcTo(rx, ry, 0, false, true, {x, y + h - ry});
                outline.LineTo({x, y + ry});
                outline.ArcTo(rx, ry, 0, false, true, {x + rx, y});
            } else {
                outline.MoveTo({x, y});
                outline.LineTo({x + w, y});
                outline.LineTo({x + w, y + h});
                outline.LineTo({x, y + h});
            }
            outline.Close();
        } else if (name == "circle" || name == "ellipse") {
            double rx = name == "circle" ? Length(attributes, "r", 0) : Length(attributes, "rx", 0);
            double ry = name == "circle" ? rx : Length(attributes, "ry", 0);
            if (!(rx > 0) || !(ry > 0)) {
                return;
            }
            outline.Ellipse(Length(attributes, "cx", 0), Length(attributes, "cy", 0), rx, ry);
        } else if (name == "line") {
            outline.MoveTo({Length(attributes, "x1", 0), Length(attributes, "y1", 0)});
            outline.LineTo({Length(attributes, "x2", 0), Length(attributes, "y2", 0)});
            // A line is never filled, only stroked.
            closedShape = false;
        } else if (name == "polyline" || name == "polygon") {
            Numbers numbers(Find(attributes, "points").value_or(""));
            double x = 0, y = 0;
            bool first = true;
            // Coordinates come in pairs, so an odd last number is dropped.
            while (!outline.Full() && numbers.Read(x) && numbers.Read(y)) {
                if (first) {
                    outline.MoveTo({x, y});
                } else {
                    outline.LineTo({x, y});
                }
                first = false;
            }
            if (name == "polygon") {
                outline.Close();
            }
        } else if (name == "path") {
            ParsePathData(Find(attributes, "d").value_or(""), outline);
        }
        std::vector<Subpath>& subpaths = outline.Subpaths();
        // Runs of fewer than three points enclose nothing and are left out. A polyline or open
        // path is filled as though closed, because Fill joins each run's ends.
        if (!style.fill.none && closedShape) {
            std::vector<std::vector<Point>> polygons;
            for (const Subpath& subpath : subpaths) {
                if (subpath.points.size() >= 3) {
                    polygons.push_back(subpath.points);
                }
            }
            canvas_.Fill(polygons, style.evenOdd, ColourOf(style.fill, style),
                         style.fillOpacity * style.opacity);
        }
        if (!style.stroke.none && style.strokeWidth > 0) {
            // The width in pixels uses the matrix's mean scale, so a stretched matrix still gives
            // the same width in every direction.
            double width = style.strokeWidth * style.matrix.Scale();
            canvas_.Fill(StrokePieces(subpaths, width, style.cap), false,
                         ColourOf(style.stroke, style), style.strokeOpacity * style.opacity);
        }
    }

    static Colour ColourOf(const Paint& paint, const Style& style) {
        // currentColor takes the colour property of the element being drawn, not of the element
        // where the paint was set.
        return paint.current ? style.colour : paint.colour;
    }

    // A paint; one that names a gradient is drawn in one colour, midway
    // between its first and last stops.
    std::optional<Paint> PaintOf(std::string_view value) {
        // A url naming a gradient becomes a single colour. Any other url, or a gradient without a
        // colour, goes on to ParsePaint and its fallback.
        std::string_view text = platform::TrimAsciiSpace(value);
        if (text.starts_with("url(")) {
            size_t close = std::min(text.find(')'), text.size());
            std::string_view id = platform::TrimAsciiSpace(text.substr(4, close - 4));
            // Quotes around the reference are removed, so url('#g') and url("#g") both read as #g.
            if (id.size() >= 2 && (id.front() == '"' || id.front() == '\'')) {
                id = id.substr(1, id.size() - 2);
            }
            if (id.starts_with("#")) {
                if (std::optional<Colour> colour = GradientColour(id.substr(1), 0)) {
                    return Paint{false, false, *colour};
                }
            }
        }
        return ParsePaint(value);
    }

    std::optional<Colour> GradientColour(std::string_view id, int depth) {
        std::string key(id);
        // Cached per id, nullopt included.
        if (auto known = gradients_.find(key); known != gradients_.end()) {
            return known->second;
        }
        std::optional<Colour> colour;
        // The entry is set before the search, so a chain of hrefs that leads back to this id finds
        // nullopt and ends.
        gradients_[key] = colour; // a gradient that leads back to itself has none
        size_t open = ElementWithId(id);
        if (open == std::string_view::npos) {
            return colour;
        }
        std::string_view name;
        Attributes attributes;
        bool empty = false;
        size_t end = ReadTag(open + 1, name, attributes, empty);
        name = name.substr(name.find(':') == std::string_view::npos ? 0 : name.rfind(':') + 1);
        if (name != "linearGradient" && name != "radialGradient") {
            return colour;
        }
        std::vector<Colour> stops;
        // Stops are searched from the end of the gradient's start tag up to the next "</" after
        // it; a self-closing gradient has none.
        size_t close = empty ? end : std::min(bytes_.find("</", end), bytes_.size());
        for (size_t stop = bytes_.find("<stop", end); stop < close;
             stop = bytes_.find("<stop", stop + 1)) {
            std::string_view stopName;
            Attributes stopAttributes;
            bool stopEmpty = false;
            ReadTag(stop + 1, stopName, stopAttributes, stopEmpty);
            std::optional<Colour> stopColour;
            if (std::optional<std::string_view> value = Find(stopAttributes, "stop-color")) {
                stopColour = ParseColour(*value);
            }
            if (std::optional<std::string_view> declarations = Find(stopAttributes, "style")) {
                size_t property = declarations->find("stop-color:");
                if (property != std::string_view::npos) {
                    std::string_view rest = declarations->substr(property + 11);
                    // A stop-color in the style attribute wins. One it cannot read keeps the
                    // attribute's colour, or black when there is none.
                    stopColour = ParseColour(rest.substr(0, rest.find(';')))
                                     .value_or(stopColour.value_or(Colour{}));
                }
            }
            stops.push_back(stopColour.value_or(Colour{}));
        }
        if (!stops.empty()) {
            const Colour& a = stops.front();
            const Colour& b = stops.back();
            // The mean of the first and last stops, rounded half up: #000 and #fff give (0 + 255 +
            // 1) / 2 = 128 per channel.
            colour = Colour{static_cast<unsigned char>((a.r + b.r + 1) / 2),
                            static_cast<unsigned char>((a.g + b.g + 1) / 2),
                            static_cast<unsigned char>((a.b + b.b + 1) / 2)};
        } else if (depth < 8) {
            // Stops taken from another gradient.
            std::optional<std::string_view> link = Find(attributes, "href");
            // A gradient without stops of its own takes the colour of the gradient its href names,
            // up to eight links deep.
            link = link ? link : Find(attributes, "xlink:href");
            if (link && platform::TrimAsciiSpace(*link).starts_with("#")) {
                colour = GradientColour(platform::TrimAsciiSpace(*link).substr(1), depth + 1);
            }
        }
        gradients_[key] = colour;
        return colour;
    }

    // An element as selectors see it.
    struct Element {
        // Views into the bytes: the tag's name and its id and class attribute values.
        std::string_view name, id, classes;
    };
    // One part of a selector: a.b#c (any part may be missing).
    struct Compound {
        // An empty name or id means that part is not required.
        std::string name, id;
        std::vector<std::string> classes;
    };
    struct Rule {
        std::vector<Compound> selector; // the element's own part last
        // Each id counts 100, each class 10 and each type name 1, summed over the selector's
        // parts.
        int specificity = 0;
        std::vector<std::pair<std::string, std::string>> declarations;
    };

    static bool Matches(const Compound& compound, const Element& element) {
        // "*" and an empty name match any element.
        if (!compound.name.empty() && compound.name != "*" && compound.name != element.name) {
            return false;
        }
        if (!compound.id.empty() && compound.id != element.id) {
            return false;
        }
        // Each wanted class must be one of the element's classes, which are separated by white
        // space.
        for (const std::string& wanted : compound.classes) {
            bool found = false;
            std::string_view rest = element.classes;
            while (!rest.empty() && !found) {
                size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
                found = rest.substr(0, end) == wanted;
                rest = rest.substr(std::min(end + 1, rest.size()));
            }
            if (!found) {
                return false;
            }
        }
        return true;
    }

    // Whether a selector matches the current element: its last part the
    // element, the parts before it ancestors in order (a child combinator
    // taken as any descendant).
    bool Matches(const std::vector<Compound>& selector) const {
        // The last part must match the element. Earlier parts are matched from the nearest
        // ancestor outward, each taking the first ancestor that fits, so "g .a" matches a rect of
        // class a inside svg and then g, through the g.
        if (selector.empty() || !Matches(selector.back(), current_)) {
            return false;
        }
        size_t part = selector.size() - 1;
        for (size_t i = ancestors_.size(); i > 0 && part > 0; --i) {
            if (Matches(selector[part - 1], ancestors_[i - 1])) {
                --part;
            }
        }
        return part == 0;
    }

    // The rules of the style elements, read once before the drawing.
    void ReadStyleSheets() {
        constexpr size_t kMaxRules = 4096;
        // Every "<style" in the bytes is read, wherever it stands, up to 4096 rules in all.
        for (size_t at = bytes_.find("<style");
             at != std::string_view::npos && rules_.size() < kMaxRules;
             at = bytes_.find("<style", at + 1)) {
            size_t begin = bytes_.find('>', at);
            size_t end = begin == std::string_view::npos ? begin : bytes_.find("</style", begin);
            if (end == std::string_view::npos) {
                break;
            }
            std::string sheet(bytes_.substr(begin + 1, end - begin - 1));
            // Without comments and CDATA marks.
            for (size_t comment = sheet.find("/*"); comment != std::string::npos;
                 comment = sheet.find("/*", comment)) {
                // The next search starts where the comment was, since the text after it moved
                // there; an unclosed comment runs to the end.
                size_t close = sheet.find("*/", comment + 2);
                sheet.erase(comment,
                            close == std::string::npos ? std::string::npos : close + 2 - comment);
            }
            // CDATA marks are removed, while their content stays in the sheet.
            for (std::string_view mark : {"<![CDATA[", "]]>"}) {
                for (size_t found = sheet.find(mark); found != std::string::npos;
                     found = sheet.find(mark)) {
                    sheet.erase(found, mark.size());
                }
            }
            // Rules hold their own strings, so they outlive this local copy of the sheet.
            ReadRules(sheet);
        }
    }

    void ReadRules(std::string_view sheet) {
        // Reads block by block: each selector list before a '{', then its declarations.
        while (!sheet.empty() && rules_.size() < 4096) {
            size_t open = sheet.find('{');
            if (open == std::string_view::npos) {
                return;
            }
            std::string_view selectors = platform::TrimAsciiSpace(sheet.substr(0, open));
            // The block's end, blocks inside it (of an at-rule) counted.
            size_t close = open + 1;
            // Nested braces are counted, so an at-rule's inner blocks stay inside its block; an
            // unclosed block runs to the end.
            for (int depth = 1; close < sheet.size(); ++close) {
                depth += sheet[close] == '{' ? 1 : sheet[close] == '}' ? -1 : 0;
                if (depth == 0) {
                    break;
                }
            }
            std::string_view block = sheet.substr(open + 1, close - open - 1);
            sheet = sheet.substr(std::min(close + 1, sheet.size()));
            if (selectors.starts_with("@")) {
                // Rules inside @media are read as if every query matched; other at-rules are
                // dropped along with their blocks.
                if (selectors.starts_with("@media")) {
                    ReadRules(block); // drawn as for a screen
                }
                continue;
            }
            std::vector<std::pair<std::string, std::string>> declarations;
            std::string_view rest = block;
            while (!rest.empty()) {
                size_t end = std::min(rest.find(';'), rest.size());
                std::string_view declaration = rest.substr(0, end);
                rest = rest.substr(std::min(end + 1, rest.size()));
                size_t colon = declaration.find(':');
                if (colon == std::string_view::npos) {
                    continue;
                }
                std::string_view value = platform::TrimAsciiSpace(declaration.substr(colon + 1));
                // "!important" is removed, and the declaration then ranks like any other.
                if (size_t important = value.find("!important");
                    important != std::string_view::npos) {
                    value = platform::TrimAsciiSpace(value.substr(0, important));
                }
                // Property names are lower-cased; values are kept as written.
                declarations.emplace_back(
                    platform::LowerAscii(platform::TrimAsciiSpace(declaration.substr(0, colon))),
                    value);
            }
            // Each selector of a comma list becomes its own rule with a copy of the declarations;
            // a selector that ReadSelector refuses is dropped alone.
            while (!selectors.empty()) {
                size_t comma = std::min(selectors.find(','), selectors.size());
                Rule rule;
                rule.declarations = declarations;
                if (ReadSelector(platform::TrimAsciiSpace(selectors.substr(0, comma)), rule)) {
                    rules_.push_back(std::move(rule));
                }
                selectors = selectors.substr(std::min(comma + 1, selectors.size()));
            }
        }
    }

    // A selector of type, class and id parts joined by descendant or child
    // combinators; false for others (attributes, pseudo-classes, siblings).
    static bool ReadSelector(std::string_view text, Rule& rule) {
        // Attribute selectors, pseudo-classes and sibling combinators cause the whole selector to
        // be refused.
        if (text.empty() || text.find_first_of("[:+~") != std::string_view::npos) {
            return false;
        }
        std::string spaced;
        // '>' becomes a space, so a child combinator is read as a descendant one.
        for (char c : text) {
            spaced += c == '>' ? ' ' : c;
        }
        std::string_view rest = spaced;
        while (!(rest = platform::TrimAsciiSpace(rest)).empty()) {
            size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
            std::string_view part = rest.substr(0, end);
            rest = rest.substr(end);
            Compound compound;
            size_t at = std::min(part.find_first_of(".#"), part.size());
            compound.name = std::string(part.substr(0, at));
            // "g.a #b", for example, scores 1 + 10 + 100 = 111.
            rule.specificity += compound.name.empty() || compound.name == "*" ? 0 : 1;
            while (at < part.size()) {
                size_t next = std::min(part.find_first_of(".#", at + 1), part.size());
                std::string piece(part.substr(at + 1, next - at - 1));
                if (part[at] == '#') {
                    compound.id = piece;
                    rule.specificity += 100;
                } else {
                    compound.classes.push_back(piece);
                    rule.specificity += 10;
                }
                at = next;
            }
            rule.selector.push_back(std::move(compound));
        }
        return !rule.selector.empty();
    }

    // The whole picture; every view the reader keeps points into it.
    std::string_view bytes_;
    Canvas& canvas_;
    std::vector<Rule> rules_;
    // Use elements drawn, and nested: each draws its target again, so that
    // uses of uses could multiply the work.
    static constexpr size_t kMaxUses = 4096;
    static constexpr size_t kMaxUseDepth = 8;
    size_t uses_ = 0;
    size_t useDepth_ = 0;
    // Tags read in all, targets of uses again: beyond them the rest is left
    // undrawn.
    size_t tagBudget_ = bytes_.size() * 8 + 65536;
    // Runs parallel to the style stack, one entry per style, with the root first.
    std::vector<Element> ancestors_; // of the current element, the root first
    Element current_;
    // Gradient colours by id; nullopt for an id not found, not a gradient, or without stops.
    std::map<std::string, std::optional<Colour>> gradients_;
    // Set from the root before anything is drawn; nested svg elements do not change it.
    Point viewport_; // the root's user space: its width and height
};

} // namespace

std::string SvgWithInheritedText(std::string_view svg, const InheritedText& text) {
    // Only bytes that begin with "<svg" in any case, followed by white space, '>' or '/', are
    // changed; anything else is returned as it is.
    if (svg.size() < 5 || platform::LowerAscii(svg.substr(0, 4)) != "<svg" ||
        (!platform::IsAsciiSpace(svg[4]) && svg[4] != '>' && svg[4] != '/')) {
        return std::string(svg);
    }
    // Presentation attributes first in the root's tag: those that the root
    // writes itself come after them and win, as its sheets and style do.
    std::string attributes;
    // Empty values add nothing. A double quote becomes a single one so the value stays inside its
    // quotes, and '<', '>' and '&' are dropped, so "\"My Font\", serif" becomes "'My Font',
    // serif".
    auto add = [&](std::string_view name, std::string_view value) {
        value = platform::TrimAsciiSpace(value);
        if (value.empty()) {
            return;
        }
        attributes += " " + std::string(name) + "=\"";
        for (char c : value) {
            if (c == '"') {
                attributes += '\''; // CSS takes either quote
            } else if (c != '<' && c != '>' && c != '&') {
                attributes += c;
            }
        }
        attributes += '"';
    };
    add("font-family", text.family);
    if (std::isfinite(text.size) && text.size > 0) {
        char size[32];
        // Four significant digits, so 13.333333 gives "13.33px".
        std::snprintf(size, sizeof size, "%.4gpx", text.size);
        add("font-size", size);
    }
    add("font-weight", text.weight);
    add("font-style", text.style);
    add("color", text.colour);
    // The root's name as SVG spells it (a page may write it in capitals).
    std::string out = "<svg";
    // The new attributes come before the root's own, which ApplyStyle reads later and so lets win:
    // "<SVG width=\"10\">" becomes "<svg font-family=\"serif\" width=\"10\">".
    out += attributes;
    out += svg.substr(4);
    return out;
}

DecodedPicture DecodeSvg(std::string_view bytes) {
    DecodedPicture result;
    // The header gives the kind and the pixel size; anything but an SVG header counts as a damaged
    // picture.
    std::optional<book::PictureHeader> header = book::ReadPictureHeader(bytes);
    if (!header || header->kind != book::MediaKind::svg) {
        result.fault = PictureFault::damaged;
        return result;
    }
    if (!book::FitsPictureBudget(*header)) {
        result.fault = PictureFault::tooLarge;
        return result;
    }
    // Four bytes per pixel, computed in size_t.
    size_t size = size_t{header->width} * header->height * 4;
    // With nothrow, a failed allocation reports tooLarge instead of throwing.
    std::unique_ptr<unsigned char[]> rgba(new (std::nothrow) unsigned char[size]);
    if (!rgba) {
        result.fault = PictureFault::tooLarge;
        return result;
    }
    // Zeroed bytes are transparent black, which Canvas then draws over.
    std::memset(rgba.get(), 0, size);
    Canvas canvas(header->width, header->height, rgba.get());
    // No fault is set for a picture cut short by the reader's budgets.
    SvgReader(bytes, canvas).Run(header->width, header->height);
    result.pixels.width = header->width;
    result.pixels.height = header->height;
    result.pixels.channels = 4;
    result.pixels.data = std::move(rgba);
    // DropOpaqueAlpha is given the finished pixels.
    DropOpaqueAlpha(result.pixels);
    return result;
}

} // namespace viewer

/*
 * Turns a chart query into a QR code image in two steps. Parsing splits the query, decodes the
 * values and checks the limits, so drawing gets a chart of bounded size. Drawing encodes the text,
 * picks the largest whole-pixel module size that fits, paints the dark modules into a gray buffer
 * and compresses it to PNG in memory. A query or code that does not fit gives nullopt, while a
 * libpng failure throws.
 */
#include "api/QrChart.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <png.h>
#include <qrencode.h>
#include <stdexcept>
#include <vector>

namespace trivane::service {

namespace {

constexpr int kLargestSide = 1000;
// Applies besides the side limit: 1000x300 just passes, 600x600 is 360000 pixels and fails.
constexpr int kLargestArea = 300000;
constexpr size_t kLongestText = 2048;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Form decoding of one query value: "%XX" escapes and "+" for a space.
std::string formDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            // A "%" without two hex digits after it is kept as it stands, so "50%" stays "50%".
            out += text[i];
        }
    }
    return out;
}

bool parseInt(const std::string& text, int& value) {
    // Six digits at most keep std::stoi within int. Signs and spaces are refused, and `value` is
    // untouched on failure.
    if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return false;
    value = std::stoi(text);
    return true;
}

QRecLevel levelOf(char level) {
    switch (level) {
    case 'M':
        return QR_ECLEVEL_M;
    case 'Q':
        return QR_ECLEVEL_Q;
    case 'H':
        return QR_ECLEVEL_H;
    default:
        return QR_ECLEVEL_L;
    }
}

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), size);
}

// Output goes to memory, so there is nothing to flush. Passing null instead would make libpng use
// its default flush, which expects a FILE*.
void flushNothing(png_structp) {}

std::string encodePng(const std::vector<unsigned char>& gray, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        throw std::runtime_error("png_create_write_struct failed");
    png_infop info = png_create_info_struct(png);
    std::string out;
    // libpng reports errors by longjmp; nothing with a destructor lives between here and the end.
    if (!info || setjmp(png_jmpbuf(png))) {
        // Reached when the info struct is missing or when libpng jumps back here after an error;
        // both structs are freed before the throw.
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // One byte per pixel and no padding, so row y starts at y * width.
    for (int y = 0; y < height; ++y)
        png_write_row(
            png, const_cast<png_bytep>(gray.data() + static_cast<size_t>(y) * static_cast<size_t>(width)));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::optional<QrChart> parseQrChartQuery(const std::string& query, std::string& error) {
    QrChart chart;
    bool isQr = false, hasSize = false, hasText = false;
    size_t start = 0;
    // The last part ends at query.size(), which moves `start` one past it and ends the loop.
    while (start <= query.size()) {
        size_t end = std::min(query.find('&', start), query.size());
        std::string part = query.substr(start, end - start);
        start = end + 1;
        size_t eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = part.substr(0, eq);
        // Decoded only after splitting, so an escaped "&" or "=" in the text does not cut it.
        std::string value = formDecoded(part.substr(eq + 1));
        if (name == "cht") {
            isQr = value == "qr";
        } else if (name == "chs") {
            size_t x = value.find('x');
            // "300x200" gives width 300 and height 200. If "chs" is repeated, the last one
            // decides.
            hasSize = x != std::string::npos && parseInt(value.substr(0, x), chart.width) &&
                      parseInt(value.substr(x + 1), chart.height);
        } else if (name == "chld") {
            size_t bar = value.find('|');
            // "M|2" gives level M and margin 2. Without a bar the whole value is the level and the
            // default margin stays.
            std::string level = value.substr(0, bar);
            if (level.size() != 1 || std::string("LMQH").find(static_cast<char>(std::toupper(
                                         static_cast<unsigned char>(level[0])))) == std::string::npos) {
                error = "chld must name a level L, M, Q or H";
                return std::nullopt;
            }
            chart.level = static_cast<char>(std::toupper(static_cast<unsigned char>(level[0])));
            if (bar != std::string::npos &&
                (!parseInt(value.substr(bar + 1), chart.margin) || chart.margin > 40)) {
                error = "chld margin must be a number of modules";
                return std::nullopt;
            }
        } else if (name == "chl") {
            chart.text = value;
            hasText = true;
        }
    }
    if (!isQr)
        error = "cht must be qr";
    else if (!hasSize || chart.width < 1 || chart.height < 1 || chart.width > kLargestSide ||
             chart.height > kLargestSide || chart.width * chart.height > kLargestArea)
        error = "chs must be WIDTHxHEIGHT within 1000x1000 and 300000 pixels";
    else if (!hasText || chart.text.empty() || chart.text.size() > kLongestText)
        error = "chl must hold the text to encode";
    else
        return chart;
    return std::nullopt;
}

std::optional<std::string> renderQrChartPng(const QrChart& chart) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(chart.text.c_str(), 0, levelOf(chart.level), QR_MODE_8, 1), QRcode_free);
    if (!code)
        return std::nullopt;
    const int modules = code->width + 2 * chart.margin;
    // A 21-module code with margin 4 spans 29 modules. In a 200x200 image the scale is 200 / 29 =
    // 6, covering 174 pixels, so the code starts at 13 + 24 = 37 from the left and top.
    const int scale = std::min(chart.width, chart.height) / modules;
    if (scale < 1)
        return std::nullopt;
    const int left = (chart.width - modules * scale) / 2 + chart.margin * scale;
    const int top = (chart.height - modules * scale) / 2 + chart.margin * scale;
    std::vector<unsigned char> gray(static_cast<size_t>(chart.width) * static_cast<size_t>(chart.height),
                                    255);
    for (int my = 0; my < code->width; ++my)
        for (int mx = 0; mx < code->width; ++mx) {
            // libqrencode keeps the colour in the lowest bit, 1 for dark; the other bits describe
            // the module's role.
            if (!(code->data[my * code->width + mx] & 1))
                continue;
            for (int y = top + my * scale; y < top + (my + 1) * scale; ++y)
                std::fill_n(gray.begin() + y * chart.width + left + mx * scale, scale, 0);
        }
    return encodePng(gray, chart.width, chart.height);
}

} // namespace trivane::service

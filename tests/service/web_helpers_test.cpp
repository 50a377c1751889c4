// The interface's web helpers: short links for stored uploads and QR chart images.
#include "support/service_process.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zbar.h>

using namespace servicetest;

namespace {

// The web link of a new stored upload.
std::string storedUploadLink(const ServiceProcess& service, const Device& device) {
    // The request carries just a file name and a size; no file bytes are sent, so the link exists
    // before its content does.
    Json::Value body;
    body["secure"] = 0;
    body["timeout"] = 86400;
    body["async"] = true;
    Json::Value file;
    file["name"] = "a.txt";
    file["size"] = 10;
    // `body["file"]` starts as a null value, and append turns it into an array with one element.
    body["file"].append(file);
    auto r = service.api("key/create", body, device.token);
    // This function returns a value, so it can't use an ASSERT macro, which returns void. After a
    // bad status the body is still read, and a missing link comes back as an empty string.
    EXPECT_EQ(r.status, 200);
    return r.json()["link"].asString();
}

// Takes the body as raw text rather than as a Json::Value, so tests can also send bodies that are
// not valid JSON, such as `longUrl=x`.
HttpResult shorten(const ServiceProcess& service, const std::string& body) {
    return service.request("POST", service.url("/shortener/v1/url"), body,
                           {"Content-type: application/json"});
}

// Eight-bit gray pixels, one byte each, with rows packed without padding. A width and height of 0
// mean that decoding failed.
struct GrayImage {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;
};

// Uses libpng's simplified reader in its fixed order: begin reads the header, the caller picks a
// format, finish converts the pixels. Both failure paths return an empty image, so a caller's size
// check fails instead of working on half-read pixels.
GrayImage decodePng(const std::string& bytes) {
    png_image image{};
    // libpng checks this field at the start of the read and refuses the image if it isn't set.
    image.version = PNG_IMAGE_VERSION;
    GrayImage out;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return out;
    // Has to be set before PNG_IMAGE_SIZE, which computes the buffer size from format, width and
    // height: 120x120 in gray gives 14400 bytes.
    image.format = PNG_FORMAT_GRAY;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr))
        return GrayImage{};
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    return out;
}

// The texts of the QR codes a reader finds in the image.
std::vector<std::string> readQrCodes(const GrayImage& gray) {
    zbar::ImageScanner scanner;
    // Switches off every symbol type first, then QR alone back on. In the reverse order this call
    // would switch QR off again.
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    // The zbar image borrows the pixel buffer without copying it, so `gray` has to outlive the
    // scan. Y800 is the one-byte gray layout that decodePng produces.
    zbar::Image image(static_cast<unsigned>(gray.width), static_cast<unsigned>(gray.height), "Y800",
                      gray.pixels.data(), gray.pixels.size());
    scanner.scan(image);
    std::vector<std::string> texts;
    for (auto symbol = image.symbol_begin(); symbol != image.symbol_end(); ++symbol)
        texts.push_back(symbol->get_data());
    image.set_data(nullptr, 0);
    return texts;
}

} // namespace

TEST(ServiceWebHelpers, ShortensStoredUploadLinksAndRedirectsToThem) {
    ServiceProcess service;
    Device device = service.newDevice();
    std::string link = storedUploadLink(service, device);
    // Stops here on an empty link, since the length comparison and the redirect check below would
    // mean nothing without one.
    ASSERT_FALSE(link.empty());

    auto first = shorten(service, jsonText([&] {
                             Json::Value v;
                             v["longUrl"] = link;
                             return v;
                         }()));
    ASSERT_EQ(first.status, 200) << first.body;
    std::string shortUrl = first.json()["id"].asString();
    EXPECT_TRUE(shortUrl.starts_with(service.url("/s/"))) << shortUrl;
    EXPECT_LT(shortUrl.size(), link.size());

    // The same link sent again, this time in hand-written JSON, has to give the same short address
    // rather than a second one.
    auto again = shorten(service, "{\"longUrl\":\"" + link + "\"}");
    EXPECT_EQ(again.json()["id"].asString(), shortUrl);

    // The request has to hand back the redirect itself; if it went on to the target, neither the
    // 302 nor the location header could be checked.
    auto followed = service.request("GET", shortUrl, "", {});
    EXPECT_EQ(followed.status, 302);
    EXPECT_EQ(followed.headers["location"], link);

    EXPECT_EQ(service.request("GET", service.url("/s/nosuchcode"), "", {}).status, 404);
}

TEST(ServiceWebHelpers, RefusesToShortenAnythingButItsOwnLiveLinks) {
    ServiceProcess service;
    Device device = service.newDevice();
    std::string link = storedUploadLink(service, device);
    // The expected status tells two kinds of refusal apart: 400 for a body without a usable link
    // of this service, 404 for an address on this service that leads to no upload. The extra-path
    // case begins with a complete live link, so matching the beginning is not enough.
    struct Case {
        const char* what;
        std::string body;
        long status;
    } cases[] = {
        {"another site", "{\"longUrl\":\"https://example.invalid/k/abc\"}", 400},
        {"own prefix on another host", "{\"longUrl\":\"" + replaceAll(link, "127.0.0.1", "127.0.0.2") + "\"}",
         400},
        {"unknown token", "{\"longUrl\":\"" + service.url("/k/0123456789abcdef") + "\"}", 404},
        {"extra path", "{\"longUrl\":\"" + link + "/../../x\"}", 404},
        {"no longUrl", "{}", 400},
        {"not JSON", "longUrl=x", 400},
        {"number", "{\"longUrl\":5}", 400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten(service, c.body).status, c.status) << c.what;
    EXPECT_EQ(service.request("GET", service.url("/shortener/v1/url"), "", {}).status, 405);
}

TEST(ServiceWebHelpers, DrawsTheChartQueryAsAReadableQrCode) {
    ServiceProcess service;
    // No upload with this token is created: the chart encodes the text it is given, whether or not
    // the link leads anywhere.
    const std::string link = service.url("/k/0123456789abcdef0123456789abcdef");
    // The interface appends the link unencoded; a client library may escape the "|".
    for (std::string chld : {"l|0", "l%7C0", "H|4"}) {
        auto r = service.request(
            "GET", service.url("/chart?chs=120x120&chld=" + chld + "&cht=qr&chl=" + link), "", {});
        ASSERT_EQ(r.status, 200) << chld << ": " << r.body;
        EXPECT_EQ(r.headers["content-type"], "image/png");
        GrayImage image = decodePng(r.body);
        EXPECT_EQ(image.width, 120);
        EXPECT_EQ(image.height, 120);
        // Comparing with a one-element list demands exactly one code in the image as well as the
        // exact text.
        EXPECT_EQ(readQrCodes(image), std::vector<std::string>{link}) << chld;
    }
    // Escaped text is decoded before it is encoded.
    auto escaped = service.request("GET", service.url("/chart?cht=qr&chs=200x150&chl=a%26b%20c"), "", {});
    // The query has to be split at "&" before it is unescaped. In the other order `a%26b%20c`
    // would be cut after "a".
    ASSERT_EQ(escaped.status, 200);
    GrayImage wide = decodePng(escaped.body);
    // Unequal sides show that `chs` gives the width first; the square images above would look the
    // same with the two swapped.
    EXPECT_EQ(wide.width, 200);
    EXPECT_EQ(wide.height, 150);
    EXPECT_EQ(readQrCodes(wide), std::vector<std::string>{"a&b c"});
}

TEST(ServiceWebHelpers, RefusesChartsItCannotDraw) {
    ServiceProcess service;
    // `chld` may be left out, as the 200x150 chart above shows, so its absence is not what gets
    // these refused. In the last query 20 pixels are fewer than the 21 modules of the smallest QR
    // code.
    const char* queries[] = {
        "chs=120x120&cht=pie&chl=x",                      // not a QR chart
        "chs=120x120&chl=x",                              // no chart type
        "chs=0x120&cht=qr&chl=x",                         // empty image
        "chs=5000x5000&cht=qr&chl=x",                     // too large
        "chs=120&cht=qr&chl=x",                           // no height
        "chs=120x120&cht=qr",                             // nothing to encode
        "chs=120x120&cht=qr&chl=",                        // nothing to encode
        "chs=120x120&chld=Z|0&cht=qr&chl=x",              // unknown level
        "chs=120x120&chld=L|-1&cht=qr&chl=x",             // bad margin
        "chs=20x20&cht=qr&chl=a-text-too-long-for-20-px", // does not fit
    };
    for (const char* q : queries)
        EXPECT_EQ(service.request("GET", service.url(std::string("/chart?") + q), "", {}).status, 400) << q;
    EXPECT_EQ(service.request("POST", service.url("/chart?chs=120x120&cht=qr&chl=x"), "", {}).status, 405);
}

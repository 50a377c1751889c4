// QR code images for "/chart": the chart query ("chs", "chld", "cht", "chl") drawn as a PNG.
#pragma once

#include <optional>
#include <string>

namespace trivane::service {

struct QrChart {
    int width = 0;
    int height = 0;
    char level = 'L'; // error correction: L, M, Q or H
    int margin = 4;   // quiet zone in modules
    std::string text;
};

// The chart a query asks for; nullopt with `error` set when the query is not a valid QR chart.
std::optional<QrChart> parseQrChartQuery(const std::string& query, std::string& error);

// PNG bytes of the chart: black modules on white, centred, each module a whole number of pixels.
// nullopt when the code does not fit the image.
std::optional<std::string> renderQrChartPng(const QrChart& chart);

} // namespace trivane::service

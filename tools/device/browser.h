// A headless browser that turns a page into a screenshot: $SKYBRIDGE_BROWSER,
// else Chromium or Chrome found on PATH.
#ifndef SKYBRIDGE_TOOLS_DEVICE_BROWSER_H
#define SKYBRIDGE_TOOLS_DEVICE_BROWSER_H

#include <optional>
#include <string>

namespace device_tool {

extern const char kBrowserVariable[];  // "SKYBRIDGE_BROWSER"

// The browser's executable; nullopt with *why (one line, naming how to get
// one) when there is none.
std::optional<std::string> FindBrowser(std::string* why);

// Renders the page file into a PNG of width x height CSS pixels at scale 1,
// in a fresh profile that is removed afterwards. False with *error (one line).
bool RenderScreenshot(const std::string& browser, const std::string& pagePath, const std::string& pngPath, int width,
                      int height, std::string* error);

}  // namespace device_tool

#endif

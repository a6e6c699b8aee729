// The lock screen page: the weather line's grammar read back piece by piece
// (the head "C|icon|temperature", the unit, the wind group, humidity with the
// dew point, pressure, then up to two times), and the HTML that shows it.
#include "tools/device/lockscreen_page.h"

#include <cstdio>
#include <vector>

#include "tools/device/program_settings.h"

namespace device_tool {

namespace {

// Turns a weather line into optional pieces and writes them, with the clock and the wallpaper,
// into one HTML string. DecodeWeatherLine and ReadWindGroup share one LineReader, whose position
// is the whole state of the parse; the pieces are tried in the fixed order of the line, and the
// unit has to be known before the wind group and the dew point are read. LockScreenPage settles
// two things first, whether the line decoded and which image type the wallpaper has, and the later
// branches depend on them. Text taken from the view passes through Html on its way into the page,
// and the image bytes pass through Base64.
const char kCelsius[] =
    "\xC2\xB0"
    "C";  // °C
// The literal is split because a hex escape takes in all hex digits that follow it. F and C are
// hex digits, so written in one piece the letter would become part of the escape instead of the
// text.
const char kFahrenheit[] =
    "\xC2\xB0"
    "F";  // °F

// A cursor over the line: each step takes its piece or leaves the position alone.
class LineReader {
public:
    explicit LineReader(const std::string& line) : line_(line) {}

    bool Take(const std::string& piece)
    {
        // compare() clips the range to what is left of the line, so a piece longer than the rest
        // is simply unequal. It does not throw, because the position never passes the end of the
        // line.
        if (line_.compare(at_, piece.size(), piece) != 0)
            return false;
        at_ += piece.size();
        return true;
    }

    // A decimal number as the program writes it: an optional minus, then digits.
    bool Number(int* number)
    {
        // Works on a copy of the position and stores it back only on success, so a refused number,
        // such as a lone minus, leaves the reader where it was.
        size_t i = at_;
        bool negative = i < line_.size() && line_[i] == '-';
        if (negative)
            ++i;
        size_t digits = i;
        long long value = 0;
        // Stops after 11 digits, which a long long holds with ease, so the sum cannot overflow
        // before the range check below.
        while (i < line_.size() && line_[i] >= '0' && line_[i] <= '9' && i - digits < 11)
            value = value * 10 + (line_[i++] - '0');
        // Refuses a number without digits, and one whose digits go on after the eleventh; without
        // the second test a long run of digits would be cut in two and its head taken as a number.
        if (i == digits || (i < line_.size() && line_[i] >= '0' && line_[i] <= '9'))
            return false;
        // The sign is applied while the value is still a long long: the digits of -2147483648 do
        // not fit an int until they are negated.
        value = negative ? -value : value;
        if (value < -2147483648LL || value > 2147483647LL)
            return false;
        *number = static_cast<int>(value);
        at_ = i;
        return true;
    }

    // "HH:MM"
    bool Time(std::string* time)
    {
        // The length is tested first, so the indexes used here and in the loop stay inside the
        // line. Only the shape counts, two digits, a colon and two digits; the hour and minute are
        // not checked for range.
        if (at_ + 5 > line_.size() || line_[at_ + 2] != ':')
            return false;
        for (size_t i : {0, 1, 3, 4}) {
            if (line_[at_ + i] < '0' || line_[at_ + i] > '9')
                return false;
        }
        *time = line_.substr(at_, 5);
        at_ += 5;
        return true;
    }

    // Looks without moving, and gives a zero character at the end of the line, so a caller can
    // compare the result without testing for the end.
    char Next() const { return at_ < line_.size() ? line_[at_] : '\0'; }
    bool AtEnd() const { return at_ == line_.size(); }
    size_t Position() const { return at_; }
    // Undoes several successful steps at once. Take and Number restore nothing once they have
    // succeeded, so a caller that tries a sequence notes Position() first and comes back here when
    // a later step fails.
    void Back(size_t position) { at_ = position; }

private:
    // A reference, not a copy: the string given to the constructor must outlive the reader.
    const std::string& line_;
    size_t at_ = 0;
};

// The wind group after " [ ": wind speed, wind chill or both, then " ]".
bool ReadWindGroup(LineReader& reader, WeatherLinePieces* pieces)
{
    int number = 0;
    // What the first number means is known only from the text after it: " m/s" makes it the wind
    // speed, the line's own unit makes it the wind chill. So "3 m/s , -9°C ]" gives speed 3 and
    // chill -9, while "-9°C ]" gives the chill alone. The caller must have set pieces->unit, since
    // an empty unit would match anything.
    if (!reader.Number(&number))
        return false;
    if (reader.Take(" m/s")) {
        pieces->windSpeed = number;
        if (reader.Take(" , ")) {
            int chill = 0;
            if (!reader.Number(&chill) || !reader.Take(pieces->unit))
                return false;
            pieces->windChill = chill;
        }
    } else if (reader.Take(pieces->unit)) {
        pieces->windChill = number;
    } else {
        return false;
    }
    return reader.Take(" ]");
}

}  // namespace

// Reads strictly from left to right. "C|5|-5°C [ 3 m/s , -9°C ] 80% [ -7°C ] 745 14:05 09:30"
// gives icon 5, temperature -5, wind 3, chill -9, humidity 80, dew point -7, pressure 745, last
// update 14:05 and observation 09:30. Pieces are stored as they are found, so after a false return
// the struct may be partly filled and must not be used.
bool DecodeWeatherLine(const std::string& line, bool lastUpdateShown, WeatherLinePieces* pieces)
{
    *pieces = WeatherLinePieces();
    LineReader reader(line);
    if (!reader.Take("C|"))
        return false;
    int number = 0;
    // The bar is part of the piece, so only a whole -1 means no icon; "-12|" does not match here
    // and goes on to Number.
    if (!reader.Take("-1|")) {
        if (!reader.Number(&number) || !reader.Take("|"))
            return false;
        pieces->iconCode = number;
    }
    if (!reader.Take("N/A")) {
        if (!reader.Number(&number))
            return false;
        pieces->temperature = number;
    }
    // The unit is required after "N/A" as well. It is stored here because the wind chill and the
    // dew point are matched against it later: a line that mixes the two units is refused.
    if (reader.Take(kCelsius))
        pieces->unit = kCelsius;
    else if (reader.Take(kFahrenheit))
        pieces->unit = kFahrenheit;
    else
        return false;
    // Without an opening bracket the group is just absent. Once the bracket is taken there is no
    // way back, and a malformed group fails the whole line.
    if (reader.Take(" [ ") && !ReadWindGroup(reader, pieces))
        return false;
    // A space and a number can begin the humidity, the pressure or a time, and only the next
    // character tells which. In " 745 14:05" the 745 is read, no percent sign follows, and the
    // reader goes back to before the space so that the pressure step can read it again.
    size_t before = reader.Position();
    if (reader.Take(" ") && reader.Number(&number) && reader.Take("%")) {
        pieces->humidity = number;
        if (reader.Take(" [ ")) {
            if (!reader.Number(&number) || !reader.Take(pieces->unit) || !reader.Take(" ]"))
                return false;
            pieces->dewPoint = number;
        }
    } else {
        reader.Back(before);
    }
    // A colon after the number means it was the hour of a time: " 14:05" yields 14, then the
    // colon, and the position returns to before the space for the loop below. At the end of the
    // line Next() gives a zero character, so a closing " 745" is still taken as pressure.
    before = reader.Position();
    if (reader.Take(" ") && reader.Number(&number) && reader.Next() != ':')
        pieces->pressure = number;
    else
        reader.Back(before);
    std::vector<std::string> times;
    std::string time;
    // After a space nothing but a time is accepted here, so a single trailing space fails the
    // line. A third time is not read and is caught by the end test.
    while (times.size() < 2 && reader.Take(" ")) {
        if (!reader.Time(&time))
            return false;
        times.push_back(time);
    }
    if (!reader.AtEnd())
        return false;
    // With two times their order alone tells them apart, and lastUpdateShown plays no part; it
    // decides only when a single time is there.
    if (times.size() == 2) {
        pieces->lastUpdate = times[0];
        pieces->observationTime = times[1];
    } else if (times.size() == 1) {
        (lastUpdateShown ? pieces->lastUpdate : pieces->observationTime) = times[0];
    }
    return true;
}

std::string IconCodeMeaning(int iconCode)
{
    // The lock screen's icon set: the common numbering of weather icons.
    static const char* const kMeanings[] = {"tornado (also shown when the sky is not known)",
                                            "tropical storm",
                                            "hurricane",
                                            "severe thunderstorms",
                                            "thunderstorms",
                                            "mixed rain and snow",
                                            "mixed rain and sleet",
                                            "mixed snow and sleet",
                                            "freezing drizzle",
                                            "drizzle",
                                            "freezing rain",
                                            "showers",
                                            "rain",
                                            "snow flurries",
                                            "light snow showers",
                                            "blowing snow",
                                            "snow",
                                            "hail",
                                            "sleet",
                                            "dust",
                                            "fog",
                                            "haze",
                                            "smoke",
                                            "blustery",
                                            "windy",
                                            "cold",
                                            "cloudy",
                                            "mostly cloudy (night)",
                                            "mostly cloudy (day)",
                                            "partly cloudy (night)",
                                            "partly cloudy (day)",
                                            "clear (night)",
                                            "sunny",
                                            "fair (night)",
                                            "fair (day)",
                                            "mixed rain and hail",
                                            "hot",
                                            "isolated thunderstorms",
                                            "scattered thunderstorms",
                                            "scattered thunderstorms (heavy)",
                                            "scattered showers",
                                            "heavy snow",
                                            "scattered snow showers",
                                            "heavy snow",
                                            "partly cloudy",
                                            "thundershowers",
                                            "snow showers",
                                            "isolated thundershowers"};
    // The code is the index into the table, so the order of the entries matters: one inserted in
    // the middle would shift the meaning of all codes after it. The entries cover codes 0 to 47,
    // and the count follows the table.
    const int count = static_cast<int>(sizeof kMeanings / sizeof kMeanings[0]);
    return iconCode >= 0 && iconCode < count ? kMeanings[iconCode] : std::string();
}

std::string ImageType(const std::string& bytes, const std::string& fileName)
{
    // The content goes before the name: a GIF stored as "sky.png" is image/gif. Content shorter
    // than a signature compares unequal, so no length test is needed.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
        return "image/png";
    if (bytes.compare(0, 4, "GIF8") == 0)
        return "image/gif";
    if (bytes.compare(0, 3, "\xFF\xD8\xFF") == 0)
        return "image/jpeg";
    if (bytes.compare(0, 2, "BM") == 0)
        return "image/bmp";
    // Empty content gets no type whatever the file is called; otherwise an empty "a.png" would be
    // embedded as an image.
    if (!bytes.empty()) {
        size_t dot = fileName.rfind('.');
        std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
        // Lowers ASCII letters only, independent of the locale, so "PNG" and "png" are the same
        // extension.
        for (char& c : extension)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == "png")
            return "image/png";
        if (extension == "gif")
            return "image/gif";
        if (extension == "jpg" || extension == "jpeg")
            return "image/jpeg";
        if (extension == "bmp")
            return "image/bmp";
    }
    return std::string();
}

std::string Base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Three bytes become four characters, and a started group counts as a full one: 4 bytes need
    // (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t matters where char is signed: a byte above 0x7F would be
        // sign-extended and spoil the higher bits of the group. Missing bytes at the end stay zero
        // and are marked by padding: the single byte 0x4D gives the indexes 19 and 16, thus
        // "TQ==".
        uint32_t group = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<uint8_t>(bytes[i + 2]);
        text += kAlphabet[(group >> 18) & 63];
        text += kAlphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
    }
    return text;
}

namespace {

std::string Html(const std::string& text)
{
    std::string escaped;
    // One pass over the input, so the ampersands that the replacements bring in are not escaped
    // again. The bytes of multi-byte UTF-8 characters match no case and pass unchanged, which
    // keeps the degree sign whole.
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// One row of the pieces table: the value in its own element (id), a note after
// it; a piece that the line does not hold says so.
std::string PieceRow(const std::string& label, const std::string& id, const std::optional<std::string>& value,
                     const std::string& note)
{
    // The label, the value and the note are escaped, but the id goes in as it is, so it has to be
    // a plain identifier, as the constants passed by LockScreenPage are.
    std::string row = "<tr><th>" + Html(label) + "</th><td>";
    if (!value)
        return row + "<span class=\"absent\" id=\"" + id + "\">not in the line</span></td></tr>\n";
    row += "<span class=\"value\" id=\"" + id + "\">" + Html(*value) + "</span>";
    if (!note.empty())
        row += " <span class=\"note\">" + Html(note) + "</span>";
    return row + "</td></tr>\n";
}

std::optional<std::string> WithUnit(const std::optional<int>& number, const std::string& unit)
{
    // Hands absence on, so that PieceRow can show the piece as not in the line. Otherwise 3 with
    // "m/s" gives "3 m/s", and 745 with an empty unit gives "745" without a trailing space.
    if (!number)
        return std::nullopt;
    return std::to_string(*number) + (unit.empty() ? "" : " " + unit);
}

// The body size repeats kPageWidth and kPageHeight from the header as literals, so they must be
// changed together; what goes beyond it is cut off. In the same way the 270 by 480 of the phone is
// repeated for the wallpaper and its substitute, and the width for the bands.
const char kStyle[] = R"(<style>
  html, body { margin: 0; padding: 0; }
  body { width: 960px; height: 600px; background: #20242b; color: #e8eaed;
         font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 14px; overflow: hidden; }
  #phone { position: absolute; left: 40px; top: 40px; width: 270px; height: 480px; border-radius: 16px;
           overflow: hidden; background: #000; box-shadow: 0 0 0 10px #0b0c0e, 0 0 0 11px #555; }
  #wallpaper-image { position: absolute; left: 0; top: 0; width: 270px; height: 480px; object-fit: cover; }
  #no-wallpaper { position: absolute; left: 0; top: 0; width: 270px; height: 480px; background: #3a3f47;
                  display: flex; align-items: center; justify-content: center; text-align: center;
                  color: #c9ccd1; padding: 0 24px; box-sizing: border-box; }
  .band { position: absolute; left: 0; width: 270px; background: rgba(0, 0, 0, 0.45); text-align: center;
          text-shadow: 0 1px 2px #000; }
  #clock { top: 0; height: 112px; }
  #lock-time { font-size: 54px; font-weight: bold; line-height: 72px; }
  #lock-date { font-size: 14px; }
  #lock-weather { bottom: 0; height: 132px; }
  #lock-temperature { font-size: 40px; font-weight: bold; line-height: 56px; margin-top: 10px; }
  #lock-icon { font-size: 13px; }
  #lock-details { font-size: 13px; margin-top: 4px; }
  #details { position: absolute; left: 350px; top: 28px; width: 580px; }
  h1 { font-size: 20px; margin: 0 0 4px 0; }
  h2 { font-size: 15px; margin: 16px 0 6px 0; color: #9fc3ff; }
  p { margin: 0; color: #c9ccd1; }
  table { border-collapse: collapse; width: 100%; }
  th { text-align: left; font-weight: normal; color: #9aa0a6; width: 130px; padding: 3px 8px 3px 0; vertical-align: top; }
  td { padding: 3px 0; }
  .value { font-weight: bold; }
  .absent { color: #80868b; }
  .note { color: #9aa0a6; font-size: 12px; }
  code { font-family: "DejaVu Sans Mono", monospace; background: #2d323a; padding: 1px 4px; word-break: break-all; }
</style>
)";

}  // namespace

std::string LockScreenPage(const LockScreenView& view)
{
    WeatherLinePieces pieces;
    bool decoded = view.userWeatherPresent && DecodeWeatherLine(view.userWeather, view.lastUpdateShown, &pieces);
    std::string type = view.wallpaperRead ? ImageType(view.wallpaperBytes, view.wallpaper) : std::string();

    std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Lock screen at " +
                       Html(view.deviceClock) + "</title>\n" + kStyle + "</head>\n<body>\n";

    // The phone: wallpaper, clock on top, weather at the bottom.
    page += "<div id=\"phone\">\n";
    if (!type.empty()) {
        page += "<img id=\"wallpaper-image\" alt=\"wallpaper\" src=\"data:" + type + ";base64," +
                Base64(view.wallpaperBytes) + "\">\n";
    } else {
        std::string why = !view.wallpaperPresent   ? "No wallpaper chosen yet"
                          : view.wallpaperTooLarge ? "The wallpaper file is too large to show here: " + view.wallpaper
                          : !view.wallpaperRead    ? "The wallpaper file cannot be read"
                                                   : "The wallpaper file is not an image";
        page += "<div id=\"no-wallpaper\">" + Html(why) + "</div>\n";
    }
    page += "<div class=\"band\" id=\"clock\"><div id=\"lock-time\">" + Html(view.deviceTime) +
            "</div><div id=\"lock-date\">" + Html(view.deviceDate) + "</div></div>\n";
    page += "<div class=\"band\" id=\"lock-weather\">";
    if (decoded) {
        std::string temperature = pieces.temperature ? std::to_string(*pieces.temperature) + pieces.unit : "N/A";
        std::string icon = pieces.iconCode
                               ? "icon " + std::to_string(*pieces.iconCode) + ": " + IconCodeMeaning(*pieces.iconCode)
                               : "no icon";
        std::vector<std::string> details;
        if (pieces.windSpeed)
            details.push_back(std::to_string(*pieces.windSpeed) + " m/s");
        if (pieces.windChill)
            details.push_back("feels " + std::to_string(*pieces.windChill) + pieces.unit);
        if (pieces.humidity)
            details.push_back(std::to_string(*pieces.humidity) + "%");
        if (pieces.dewPoint)
            details.push_back("dew " + std::to_string(*pieces.dewPoint) + pieces.unit);
        if (pieces.pressure)
            details.push_back(std::to_string(*pieces.pressure));
        std::string joined;
        for (const std::string& detail : details)
            joined += (joined.empty() ? "" : " \xC2\xB7 ") + detail;
        page += "<div id=\"lock-temperature\">" + Html(temperature) + "</div><div id=\"lock-icon\">" + Html(icon) +
                "</div><div id=\"lock-details\">" + Html(joined) + "</div>";
    } else {
        page += "<div id=\"lock-details\">" +
                Html(view.userWeatherPresent ? view.userWeather : std::string("no weather yet")) + "</div>";
    }
    page += "</div>\n</div>\n";

    // Beside it: the device's clock, the pieces, the raw values.
    page += "<div id=\"details\">\n<h1>Lock screen</h1>\n<p>Device clock <span id=\"device-clock\">" +
            Html(view.deviceClock) + "</span>, zone <span id=\"device-zone\">" + Html(view.deviceZone) +
            "</span></p>\n";
    page += "<h2>The weather line, piece by piece</h2>\n";
    if (!view.userWeatherPresent) {
        page += "<p id=\"weather-state\">No weather line yet: UserWeather is missing.</p>\n";
    } else if (!decoded) {
        page += "<p id=\"weather-state\">This line is not of the program's form; it is shown as it stands below.</p>\n";
    } else {
        std::optional<std::string> icon;
        std::string iconNote = "no icon (ShowIcon is off)";
        if (pieces.iconCode) {
            icon = std::to_string(*pieces.iconCode);
            iconNote = IconCodeMeaning(*pieces.iconCode);
        }
        std::optional<std::string> temperature =
            pieces.temperature ? WithUnit(pieces.temperature, pieces.unit) : std::optional<std::string>("N/A");
        page += "<table id=\"pieces\">\n";
        page += PieceRow("Icon code", "piece-icon-code", icon, iconNote);
        page += PieceRow("Temperature", "piece-temperature", temperature,
                         pieces.temperature ? "" : "the temperature or the sky icon was not read");
        page += PieceRow("Wind", "piece-wind", WithUnit(pieces.windSpeed, "m/s"), "");
        page += PieceRow("Wind chill", "piece-wind-chill", WithUnit(pieces.windChill, pieces.unit), "");
        page += PieceRow("Humidity", "piece-humidity", WithUnit(pieces.humidity, "%"), "relative");
        page += PieceRow("Dew point", "piece-dew-point", WithUnit(pieces.dewPoint, pieces.unit), "");
        page += PieceRow("Pressure", "piece-pressure", WithUnit(pieces.pressure, ""),
                         "as the weather application gives it");
        page += PieceRow("Last update", "piece-last-update", pieces.lastUpdate,
                         "the city's file last written, device time");
        page += PieceRow("Observed", "piece-observation-time", pieces.observationTime, "observation time, device time");
        page += "</table>\n";
    }
    page += "<h2>Registry values (HKEY_CURRENT_USER\\" + Html(RegName(kLockScreenKey)) + ")</h2>\n<table>\n";
    page += "<tr><th>" + RegName(kUserWeatherValue) + "</th><td><code id=\"raw-user-weather\">" +
            Html(view.userWeather) + "</code>" +
            (view.userWeatherPresent ? "" : " <span class=\"note\">missing</span>") + "</td></tr>\n";
    std::string fileNote = !view.wallpaperPresent ? "missing"
                           : view.wallpaperTooLarge
                               ? std::to_string(view.wallpaperSize) + " bytes, more than the " +
                                     std::to_string(kMaxEmbeddedWallpaperBytes) + " that the page embeds: not embedded"
                           : !view.wallpaperRead ? "no such file on the device"
                           : type.empty() ? "not an image (" + std::to_string(view.wallpaperBytes.size()) + " bytes)"
                                          : type + ", " + std::to_string(view.wallpaperBytes.size()) + " bytes";
    page += "<tr><th>" + RegName(kWallpaperValue) + "</th><td><code id=\"raw-wallpaper\">" + Html(view.wallpaper) +
            "</code> <span class=\"note\" id=\"wallpaper-file\">" + Html(fileNote) + "</span></td></tr>\n";
    page += "</table>\n</div>\n</body>\n</html>\n";
    return page;
}

}  // namespace device_tool

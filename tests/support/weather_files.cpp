// The conditions files shared by the tests: the update pass tests' one, the
// place their expected weather lines are worked out from, and the typical
// file of the reader's tests.
#include "tests/support/weather_files.h"

std::string ConditionsFile(int temperature, const std::string& observationTime)
{
    return "<current_observation>\r\n"
           "  <observation_time>" +
           observationTime +
           "</observation_time>\r\n"
           "  <temp_c>" +
           std::to_string(temperature) +
           "</temp_c>\r\n"
           "  <dewpoint_c>-7</dewpoint_c>\r\n"
           "  <windchill_c>-9</windchill_c>\r\n"
           "  <wind_mps>3</wind_mps>\r\n"
           "  <pressure_mm>745</pressure_mm>\r\n"
           "  <relative_humidity>80</relative_humidity>\r\n"
           "  <sky_icon>9</sky_icon>\r\n"
           "</current_observation>\r\n";
}

const char kTypicalConditionsFile[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<current_observation>\r\n"
    "  <observation_time>20100305 1430</observation_time>\r\n"
    "  <temp_c>-5</temp_c>\r\n"
    "  <temp_f>23</temp_f>\r\n"
    "  <dewpoint_c>-7</dewpoint_c>\r\n"
    "  <dewpoint_f>19</dewpoint_f>\r\n"
    "  <windchill_c>-9</windchill_c>\r\n"
    "  <windchill_f>16</windchill_f>\r\n"
    "  <wind_mps>3</wind_mps>\r\n"
    "  <pressure_mm>745</pressure_mm>\r\n"
    "  <relative_humidity>80</relative_humidity>\r\n"
    "  <sky_icon>9</sky_icon>\r\n"
    "</current_observation>\r\n";

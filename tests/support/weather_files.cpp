// The conditions file shared by the update pass tests: one place for the
// fields their expected weather lines are worked out from.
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

/* The settings screen's dialog and control identifiers, shared by its dialog
 * template, its code and the Wine test's driver. A setting's control is
 * kSettingControlBase plus its row in the core's table of settings
 * (settings/settings.cpp), so the code needs no list of names of its own. */
#ifndef SKYBRIDGE_SETTINGS_SCREEN_IDS_H
#define SKYBRIDGE_SETTINGS_SCREEN_IDS_H

#define IDD_SETTINGS 100

#define IDC_SETTING_BASE 1000
#define IDC_USE_CELSIUS 1000 /* row 0, UseCelsius */
#define IDC_S2P_FIX 1001
#define IDC_AUTO_UPDATE 1002
#define IDC_EXCLUSIVE_CONNECT 1003
#define IDC_SHOW_DEW_POINT 1004
#define IDC_SHOW_WIND 1005
#define IDC_SHOW_PRESSURE 1006
#define IDC_SHOW_ICON 1007
#define IDC_AUTO_CONNECT 1008
#define IDC_LOG 1009
#define IDC_UPDATE_DELAY 1010 /* an edit box */
#define IDC_SHOW_WIND_CHILL 1011
#define IDC_SHOW_LAST_UPDATE_TIME 1012
#define IDC_SHOW_OBSERVATION_TIME 1013
#define IDC_SHOW_HUMIDITY 1014
#define IDC_WALLPAPER_FOLDER 1015 /* row 15, wwpPath: an edit box */

#define IDC_PREVIEW 1100 /* the weather line these settings give */
#define IDC_PROBLEM 1101 /* why OK wrote nothing; empty otherwise */
#define IDC_NEXT_WAKE 1102

#endif

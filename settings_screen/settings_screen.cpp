// skybridge-settings: the program's 16 settings on one screen. Opens with the
// values as the program reads them, shows the weather line they give as the
// boxes are ticked, and on OK writes all of them, or none when one is refused.
// On a Windows Mobile phone aygshell makes it a full-screen page with a Done
// button; where aygshell is missing it stays a plain dialog. Either scrolls
// when the screen is shorter than the page.
#include <windows.h>

#include "platform/text.h"
#include "platform/win32/backend.h"
#include "settings/settings.h"
#include "settings_screen/settings_screen_ids.h"
#include "settings_screen/weather_preview.h"

namespace {

// BOOL SHInitDialog(SHINITDLGINFO*), in aygshell.dll on Windows Mobile.
struct InitDialogInfo {
    DWORD mask;
    HWND dialog;
    DWORD flags;
};
typedef BOOL(WINAPI* InitDialogFunction)(InitDialogInfo* info);
const DWORD kInitDialogFlagsMask = 0x0001;                     // SHIDIM_FLAGS
const DWORD kDoneButtonFullScreen = 0x0001 | 0x0004 | 0x0008;  // SHIDIF_DONEBUTTON | SIZEDLGFULLSCREEN | SIPDOWN

const wchar_t kShellLibrary[] = L"aygshell.dll";
const char kInitDialogName[] = "SHInitDialog";

const wchar_t kNoPreview[] = L"No weather line: the current city's cache file cannot be read.";
const wchar_t kDelayRefused[] = L"Nothing written: the delay (%s) must be a whole number of minutes from %d to %d.";
const wchar_t kFolderRefused[] = L"Nothing written: the wallpaper folder (%s) is longer than %d characters.";
const wchar_t kWriteFailed[] = L"The settings could not be written to the registry.";

const uint32_t kProblemCapacity = 160;  // units
const uint32_t kNumberTextCapacity = 16;

// The values the screen shows; gSettings is overwritten by each preview.
Settings gChosen;
Unit gPreviewLine[kWeatherLineCapacity];

// The page scrolls when the screen is shorter than its controls: a QVGA
// phone's full-screen page shows about 270 of the about 430 pixels they take.
const int kScrollLineDialogUnits = 11;  // one row of boxes
int gContentHeight;                     // pixels, the whole page unscrolled; 0 until known
int gScrollPosition;                    // pixels scrolled down

int ControlOf(uint32_t row) { return IDC_SETTING_BASE + static_cast<int>(row); }

// The Windows Mobile look, where the shell offers it.
void MakeFullScreenPage(HWND dialog)
{
    HMODULE shell = LoadLibraryW(kShellLibrary);
    if (shell == 0)
        return;
    InitDialogFunction initDialog =
        reinterpret_cast<InitDialogFunction>(backend::FindExport(shell, kInitDialogName, L"SHInitDialog"));
    if (initDialog != 0) {
        InitDialogInfo info = {kInitDialogFlagsMask, dialog, kDoneButtonFullScreen};
        initDialog(&info);
    }
    FreeLibrary(shell);
}

// Dialog units of height in pixels, with the dialog's own font.
int DialogUnitsHigh(HWND dialog, int units)
{
    RECT rect = {0, 0, 0, units};
    MapDialogRect(dialog, &rect);
    return rect.bottom;
}

// A child's rectangle in the dialog's client coordinates, as scrolled now.
RECT ClientRectOf(HWND dialog, HWND child)
{
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(0, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// From the top of the page to the lowest control, with as much room below it
// as there is above the highest; measured before any scrolling.
int MeasureContentHeight(HWND dialog)
{
    int highest = 0x7FFFFFFF;
    int lowest = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != 0; child = GetWindow(child, GW_HWNDNEXT)) {
        const RECT rect = ClientRectOf(dialog, child);
        if (rect.top < highest)
            highest = rect.top;
        if (rect.bottom > lowest)
            lowest = rect.bottom;
    }
    return lowest > 0 ? lowest + highest : 0;
}

int VisibleHeight(HWND dialog)
{
    RECT client;
    GetClientRect(dialog, &client);
    return client.bottom - client.top;
}

// Scrolls the controls to position (clamped to the content) and sets the bar.
void ScrollTo(HWND dialog, int position)
{
    const int visible = VisibleHeight(dialog);
    const int furthest = gContentHeight > visible ? gContentHeight - visible : 0;
    if (position > furthest)
        position = furthest;
    if (position < 0)
        position = 0;
    if (position != gScrollPosition) {
        ScrollWindowEx(dialog, 0, gScrollPosition - position, 0, 0, 0, 0, SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
        gScrollPosition = position;
    }
    // A page as long as the content hides the bar.
    SCROLLINFO bar = {sizeof bar,
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      gContentHeight - 1,
                      static_cast<UINT>(visible > 0 ? visible : 0),
                      gScrollPosition,
                      0};
    SetScrollInfo(dialog, SB_VERT, &bar, TRUE);
}

void Scroll(HWND dialog, int request)
{
    const int line = DialogUnitsHigh(dialog, kScrollLineDialogUnits);
    const int page = VisibleHeight(dialog);
    SCROLLINFO bar = {sizeof bar, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    switch (request) {
        case SB_LINEUP:
            ScrollTo(dialog, gScrollPosition - line);
            break;
        case SB_LINEDOWN:
            ScrollTo(dialog, gScrollPosition + line);
            break;
        case SB_PAGEUP:
            ScrollTo(dialog, gScrollPosition - page);
            break;
        case SB_PAGEDOWN:
            ScrollTo(dialog, gScrollPosition + page);
            break;
        case SB_TOP:
            ScrollTo(dialog, 0);
            break;
        case SB_BOTTOM:
            ScrollTo(dialog, gContentHeight);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            if (GetScrollInfo(dialog, SB_VERT, &bar))
                ScrollTo(dialog, bar.nTrackPos);
            break;
        default:
            break;
    }
}

// The control that takes the focus (the keys or the pad moving through the
// page) is scrolled into view.
void ScrollIntoView(HWND dialog, HWND control)
{
    const RECT rect = ClientRectOf(dialog, control);
    const int visible = VisibleHeight(dialog);
    if (rect.top < 0)
        ScrollTo(dialog, gScrollPosition + rect.top);
    else if (rect.bottom > visible)
        ScrollTo(dialog, gScrollPosition + rect.bottom - visible);
}

void ShowValues(HWND dialog)
{
    for (uint32_t row = 0; row < kSettingCount; ++row) {
        const SettingDefinition* definition = &kSettingDefinitions[row];
        if (definition->kind == kSettingFlag) {
            const WPARAM state = SettingNumber(&gChosen, definition) != 0 ? BST_CHECKED : BST_UNCHECKED;
            SendDlgItemMessageW(dialog, ControlOf(row), BM_SETCHECK, state, 0);
        } else if (definition->kind == kSettingNumber) {
            Unit number[kNumberTextCapacity];
            IntToText(number, kNumberTextCapacity, static_cast<int32_t>(SettingNumber(&gChosen, definition)));
            SetDlgItemTextW(dialog, ControlOf(row), number);
        } else {
            SetDlgItemTextW(dialog, ControlOf(row), gChosen.*definition->text);
        }
    }
}

void TakeTickedBoxes(HWND dialog)
{
    for (uint32_t row = 0; row < kSettingCount; ++row) {
        const SettingDefinition* definition = &kSettingDefinitions[row];
        if (definition->kind == kSettingFlag) {
            const LRESULT state = SendDlgItemMessageW(dialog, ControlOf(row), BM_GETCHECK, 0, 0);
            SetSettingNumber(&gChosen, definition, state == BST_CHECKED ? 1 : 0);
        }
    }
}

void ShowPreview(HWND dialog)
{
    const bool composed = ComposePreviewLine(&gChosen, gPreviewLine);
    SetDlgItemTextW(dialog, IDC_PREVIEW, composed ? gPreviewLine : kNoPreview);
}

// Only decimal digits, at most nine of them, so that the number cannot overflow.
bool ReadDelay(const wchar_t* text, int32_t* minutes)
{
    uint32_t length = TextLength(text);
    if (length == 0 || length > 9)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
    }
    *minutes = TextToLong(text);
    return *minutes >= kUpdateDelayMinimum && *minutes <= kUpdateDelayMaximum;
}

// Takes the typed values into gChosen; false with the problem named when one is refused.
bool TakeTypedValues(HWND dialog, Unit* problem)
{
    for (uint32_t row = 0; row < kSettingCount; ++row) {
        const SettingDefinition* definition = &kSettingDefinitions[row];
        const HWND control = GetDlgItem(dialog, ControlOf(row));
        if (definition->kind == kSettingNumber) {
            Unit text[kNumberTextCapacity];
            int32_t minutes = 0;
            // A text too long for the buffer is cut; it has more than nine digits anyway.
            GetWindowTextW(control, text, kNumberTextCapacity);
            if (GetWindowTextLengthW(control) >= static_cast<int>(kNumberTextCapacity) || !ReadDelay(text, &minutes)) {
                TextFormat(problem, kProblemCapacity, kDelayRefused, definition->name, kUpdateDelayMinimum,
                           kUpdateDelayMaximum);
                return false;
            }
            SetSettingNumber(&gChosen, definition, static_cast<uint32_t>(minutes));
        } else if (definition->kind == kSettingText) {
            const uint32_t longest = kWallpaperPathCapacity - 1;
            if (GetWindowTextLengthW(control) > static_cast<int>(longest)) {
                TextFormat(problem, kProblemCapacity, kFolderRefused, definition->name, static_cast<int32_t>(longest));
                return false;
            }
            GetWindowTextW(control, gChosen.*definition->text, kWallpaperPathCapacity);
        }
    }
    return true;
}

// OK: every value written, or none and the dialog stays open saying why.
void Save(HWND dialog)
{
    Unit problem[kProblemCapacity];
    problem[0] = 0;
    Settings before = gChosen;
    TakeTickedBoxes(dialog);
    if (!TakeTypedValues(dialog, problem)) {
        gChosen = before;
        SetDlgItemTextW(dialog, IDC_PROBLEM, problem);
        return;
    }
    if (!WriteOwnSettings(&gChosen)) {
        SetDlgItemTextW(dialog, IDC_PROBLEM, kWriteFailed);
        return;
    }
    EndDialog(dialog, IDOK);
}

BOOL CALLBACK SettingsDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        gScrollPosition = 0;
        gContentHeight = MeasureContentHeight(dialog);  // before the page takes the screen's size
        MakeFullScreenPage(dialog);
        ScrollTo(dialog, 0);
        ShowValues(dialog);
        ShowPreview(dialog);
        return TRUE;
    }
    if (message == WM_SIZE) {
        if (gContentHeight > 0)
            ScrollTo(dialog, gScrollPosition);
        return FALSE;
    }
    if (message == WM_VSCROLL) {
        Scroll(dialog, LOWORD(wParam));
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int control = LOWORD(wParam);
    const int notification = HIWORD(wParam);
    if (notification == BN_SETFOCUS || notification == EN_SETFOCUS) {
        ScrollIntoView(dialog, reinterpret_cast<HWND>(lParam));
    } else if (notification != BN_CLICKED) {
        // the other notices of the boxes: nothing to do
    } else if (control == IDOK) {
        Save(dialog);
    } else if (control == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
    } else {
        TakeTickedBoxes(dialog);
        ShowPreview(dialog);
    }
    return TRUE;
}

}  // namespace

// Exit code 0 when OK wrote the settings, 1 when the screen closed without writing.
static int RunSettingsScreen(HINSTANCE instance)
{
    DefaultSettings(&gChosen);
    ReadOwnSettings(&gChosen, false);
    LoadWeatherApplicationSettings();
    const INT_PTR result =
        DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTINGS), 0, reinterpret_cast<DLGPROC>(SettingsDialog), 0);
    return result == IDOK ? 0 : 1;
}

#ifdef _WIN32_WCE
extern "C" int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunSettingsScreen(instance); }
#else
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) { return RunSettingsScreen(instance); }
#endif

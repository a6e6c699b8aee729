"""Dialogs, as far as the settings screen uses them: the dialog template read
from the executable's resources, its controls (buttons, boxes, edit boxes,
static texts) with their texts, ticks and places, a vertical scroll bar that
scrolls the controls, and aygshell's SHInitDialog, which makes the dialog a
full-screen page of a QVGA Pocket PC. There is no window system behind it:
the dialog's procedure is called, through the loader's calls into the
program, for the messages that the person's steps make (--dialog-steps):

  click:ID        a press of a button or box (a box ticks or clears first)
  type:ID:TEXT    TEXT put into an edit box
  focus:ID        the focus moved to a control, as the keys or the pad would
  scroll:CODE     the scroll bar used (WM_VSCROLL with SB_ CODE)
  size:W:H        the page made W by H pixels
  read:ID         record "ID=text"        state:ID   record "ID=0|1"
  place:ID        record "place:ID=TOP,BOTTOM" (in the page, as scrolled now)
  view            record "view=HEIGHT,BAR" (the page's height; 1 when the bar shows)

Each step after the dialog's end, or a dialog still open after the last step,
stops the run. What is recorded goes to the device's record "dialog.txt"."""

import struct

from ce_api import (AYGSHELL, COREDLL, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, FAIL_FALSE, FAIL_NULL)

DIALOG_RECORD = "dialog.txt"
ERROR_RESOURCE_NAME_NOT_FOUND = 1814
ERROR_CONTROL_ID_NOT_FOUND = 1421

DS_SETFONT = 0x40
WS_VSCROLL = 0x00200000
BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
BS_TYPE_MASK = 0xF
AUTOCHECKBOX_STYLES = {3, 6}  # BS_AUTOCHECKBOX, BS_AUTO3STATE

WM_SIZE = 0x0005
WM_INITDIALOG = 0x0110
WM_COMMAND = 0x0111
WM_VSCROLL = 0x0115
BM_GETCHECK, BM_SETCHECK = 0x00F0, 0x00F1
BN_CLICKED, BN_SETFOCUS = 0, 6
EN_SETFOCUS, EN_CHANGE = 0x0100, 0x0300
GW_HWNDNEXT, GW_CHILD = 2, 5
SB_VERT = 1
SIF_RANGE, SIF_PAGE, SIF_POS, SIF_TRACKPOS = 0x1, 0x2, 0x4, 0x10
SW_SCROLLCHILDREN = 0x1
SHIDIF_SIZEDLGFULLSCREEN = 0x0004

# Tahoma 8 on a 96-dot screen: a dialog unit is a quarter of 6 pixels across
# and an eighth of 13 down. A QVGA Pocket PC's full-screen page is 240 by 268
# pixels (the screen less the title bar and the menu bar).
BASE_X, BASE_Y = 6, 13
FULL_SCREEN_PAGE = (240, 268)
PAGE_TOP = 26  # the page's top on the screen, under the title bar


def pixels_across(units):
    return (units * BASE_X + 2) // 4


def pixels_down(units):
    return (units * BASE_Y + 4) // 8


class Control:
    def __init__(self, control_id, atom, style, units, text):
        self.id = control_id
        self.atom = atom
        self.style = style
        x, y, cx, cy = units
        self.place = (pixels_across(x), pixels_down(y), pixels_across(x + cx), pixels_down(y + cy))
        self.text = text
        self.checked = False
        self.handle = 0


class Dialog:
    def __init__(self, style, units, caption, controls, proc):
        self.style = style
        self.size = (pixels_across(units[2]), pixels_down(units[3]))
        self.text = caption  # a window's text, as a control's
        self.controls = controls
        self.proc = proc
        self.scrolled = 0  # pixels the controls have moved up
        self.bar = {"min": 0, "max": 0, "page": 0, "pos": 0, "track": 0}
        self.result = None
        self.handle = 0

    def control(self, control_id):
        for control in self.controls:
            if control.id == control_id:
                return control
        return None

    def bar_shows(self):
        return self.style & WS_VSCROLL != 0 and self.bar["page"] < self.bar["max"] - self.bar["min"] + 1

    def place_of(self, control):
        left, top, right, bottom = control.place
        return left, top - self.scrolled, right, bottom - self.scrolled


# ---- the template ------------------------------------------------------------------------

class TemplateReader:
    def __init__(self, p, address):
        self.p = p
        self.at = address

    def words(self, count):
        values = struct.unpack("<%dH" % count, self.p.read_bytes(self.at, 2 * count))
        self.at += 2 * count
        return values

    def shorts(self, count):
        values = struct.unpack("<%dh" % count, self.p.read_bytes(self.at, 2 * count))
        self.at += 2 * count
        return values

    def dwords(self, count):
        values = struct.unpack("<%dI" % count, self.p.read_bytes(self.at, 4 * count))
        self.at += 4 * count
        return values

    def name_or_atom(self):
        """A template's sz_Or_Ord: 0 none, 0xFFFF and an atom, or a text."""
        first = self.words(1)[0]
        if first == 0:
            return ""
        if first == 0xFFFF:
            return self.words(1)[0]
        self.at -= 2
        text = self.p.wide_string(self.at)
        self.at += 2 * (len(text) + 1)
        return text

    def align(self):
        self.at = (self.at + 3) & ~3


def read_template(p, address, proc):
    reader = TemplateReader(p, address)
    style, _ = reader.dwords(2)
    count = reader.words(1)[0]
    units = reader.shorts(4)
    reader.name_or_atom()  # menu
    reader.name_or_atom()  # class
    caption = reader.name_or_atom()
    if style & DS_SETFONT:
        reader.words(1)
        reader.name_or_atom()
    controls = []
    for _ in range(count):
        reader.align()
        control_style, _ = reader.dwords(2)
        place = reader.shorts(4)
        control_id = reader.shorts(1)[0]
        atom = reader.name_or_atom()
        text = reader.name_or_atom()
        extra = reader.words(1)[0]
        reader.at += extra
        if not isinstance(atom, int) or atom not in (BUTTON, EDIT, STATIC):
            p.stop("dialog control %d of class %r: not modelled" % (control_id, atom))
        controls.append(Control(control_id, atom, control_style, place, text if isinstance(text, str) else ""))
    return Dialog(style, units, caption, controls, proc)


# ---- resources ---------------------------------------------------------------------------

class Resource:
    def __init__(self, rva):
        self.rva = rva


@COREDLL.serves("FindResourceW", "iii", FAIL_NULL)
def FindResourceW(p, module, name, kind):
    if name >= 0x10000 or kind >= 0x10000:
        p.stop("FindResourceW by a resource's text name: not modelled")
    resources = getattr(p.pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for type_entry in resources.entries if resources else []:
        if type_entry.id != kind:
            continue
        for name_entry in type_entry.directory.entries:
            if name_entry.id == name:
                data = name_entry.directory.entries[0].data.struct
                return p.new_handle(Resource(data.OffsetToData))
    return p.fail(ERROR_RESOURCE_NAME_NOT_FOUND)


@COREDLL.serves("LoadResource", "ii", FAIL_NULL)
def LoadResource(p, module, info):
    resource = p.handle(info, Resource)
    if resource is None:
        return p.fail(ERROR_INVALID_HANDLE)
    return p.image_base + resource.rva


# ---- the dialog and the person's steps ---------------------------------------------------

def note(p, text):
    p.device.record(DIALOG_RECORD, text)


@COREDLL.serves("DialogBoxIndirectParamW", "iiiii")
def DialogBoxIndirectParamW(p, instance, template, parent, proc, param):
    dialog = read_template(p, template, proc)
    dialog.handle = p.new_handle(dialog)
    for control in dialog.controls:
        control.handle = p.new_handle(control)
    note(p, "open caption=%s" % dialog.text)
    return run_dialog(p, dialog, param)


def run_dialog(p, dialog, param):
    yield dialog.proc, (dialog.handle, WM_INITDIALOG, 0, param)
    while dialog.result is None:
        if not p.dialog_steps:
            p.stop("the dialog is still open after the last of its steps")
        yield from do_step(p, dialog, p.dialog_steps.pop(0))
    for control in dialog.controls:
        del p.handles[control.handle]
    del p.handles[dialog.handle]
    note(p, "closed=%d" % dialog.result)
    return dialog.result


def command(dialog, control, notification):
    return dialog.proc, (dialog.handle, WM_COMMAND, (notification << 16) | (control.id & 0xFFFF), control.handle)


def do_step(p, dialog, step):
    action, _, argument = step.partition(":")
    if action == "scroll":
        yield dialog.proc, (dialog.handle, WM_VSCROLL, int(argument), 0)
        return
    if action == "size":
        width, height = (int(part) for part in argument.split(":"))
        yield from resize(dialog, width, height)
        return
    if action == "view":
        note(p, "view=%d,%d" % (dialog.size[1], 1 if dialog.bar_shows() else 0))
        return
    number, _, text = argument.partition(":")
    control = dialog.control(int(number)) if number.lstrip("-").isdigit() else None
    if control is None:
        p.stop("dialog step %r: no such control" % step)
    if action == "click":
        if control.atom == BUTTON and control.style & BS_TYPE_MASK in AUTOCHECKBOX_STYLES:
            control.checked = not control.checked
        yield command(dialog, control, BN_CLICKED)
    elif action == "type":
        control.text = text
        yield command(dialog, control, EN_CHANGE)
    elif action == "focus":
        yield command(dialog, control, EN_SETFOCUS if control.atom == EDIT else BN_SETFOCUS)
    elif action == "read":
        note(p, "%d=%s" % (control.id, control.text))
    elif action == "state":
        note(p, "%d=%d" % (control.id, 1 if control.checked else 0))
    elif action == "place":
        _, top, _, bottom = dialog.place_of(control)
        note(p, "place:%d=%d,%d" % (control.id, top, bottom))
    else:
        p.stop("dialog step %r: not a step" % step)


def resize(dialog, width, height):
    dialog.size = (width, height)
    yield dialog.proc, (dialog.handle, WM_SIZE, 0, (height << 16) | width)


@COREDLL.serves("EndDialog", "ii", FAIL_FALSE)
def EndDialog(p, window, result):
    dialog = p.handle(window, Dialog)
    if dialog is None:
        return p.fail(ERROR_INVALID_HANDLE)
    dialog.result = result
    return 1


# ---- controls ----------------------------------------------------------------------------

def signed(value):
    return struct.unpack("<i", struct.pack("<I", value & 0xFFFFFFFF))[0]


def dialog_control(p, window, control_id):
    dialog = p.handle(window, Dialog)
    if dialog is None:
        p.stop("a dialog call on 0x%x, which is no dialog" % window)
    return dialog.control(signed(control_id))


@COREDLL.serves("GetDlgItem", "ii", FAIL_NULL)
def GetDlgItem(p, window, control_id):
    control = dialog_control(p, window, control_id)
    return control.handle if control else p.fail(ERROR_CONTROL_ID_NOT_FOUND)


@COREDLL.serves("SendDlgItemMessageW", "iiiii")
def SendDlgItemMessageW(p, window, control_id, message, w_param, l_param):
    control = dialog_control(p, window, control_id)
    if control is None:
        return p.fail(ERROR_CONTROL_ID_NOT_FOUND)
    if message == BM_SETCHECK:
        control.checked = w_param == 1
        return 0
    if message == BM_GETCHECK:
        return 1 if control.checked else 0
    p.stop("message 0x%x to dialog control %d: not modelled" % (message, control.id))


@COREDLL.serves("SetDlgItemTextW", "iis", FAIL_FALSE)
def SetDlgItemTextW(p, window, control_id, text):
    control = dialog_control(p, window, control_id)
    if control is None:
        return p.fail(ERROR_CONTROL_ID_NOT_FOUND)
    control.text = p.wide_string(text) or ""
    return 1


def window_of(p, window):
    thing = p.handles.get(window)
    if not isinstance(thing, (Dialog, Control)):
        p.stop("a window call on 0x%x, which is no window" % window)
    return thing


@COREDLL.serves("GetWindowTextW", "iii")
def GetWindowTextW(p, window, buffer, capacity):
    text = window_of(p, window).text
    if capacity <= 0:
        return 0
    kept = text[:capacity - 1]
    p.write_wide(buffer, kept)
    return len(kept)


@COREDLL.serves("GetWindowTextLengthW", "i")
def GetWindowTextLengthW(p, window):
    return len(window_of(p, window).text)


def owning_dialog(p, control):
    for thing in p.handles.values():
        if isinstance(thing, Dialog) and control in thing.controls:
            return thing
    return None


@COREDLL.serves("GetWindow", "ii")
def GetWindow(p, window, relation):
    thing = window_of(p, window)
    if relation == GW_CHILD and isinstance(thing, Dialog):
        return thing.controls[0].handle if thing.controls else 0
    if relation == GW_HWNDNEXT and isinstance(thing, Control):
        siblings = owning_dialog(p, thing).controls
        index = siblings.index(thing)
        return siblings[index + 1].handle if index + 1 < len(siblings) else 0
    p.stop("GetWindow(0x%x, %d): not modelled" % (window, relation))


# ---- places, in pixels -------------------------------------------------------------------

def read_rect(p, address):
    return list(struct.unpack("<4i", p.read_bytes(address, 16)))


def write_rect(p, address, rect):
    p.write_bytes(address, struct.pack("<4i", *rect))


@COREDLL.serves("MapDialogRect", "ii", FAIL_FALSE)
def MapDialogRect(p, window, address):
    left, top, right, bottom = read_rect(p, address)
    write_rect(p, address, [pixels_across(left), pixels_down(top), pixels_across(right), pixels_down(bottom)])
    return 1


@COREDLL.serves("GetClientRect", "ii", FAIL_FALSE)
def GetClientRect(p, window, address):
    thing = window_of(p, window)
    if isinstance(thing, Dialog):
        write_rect(p, address, [0, 0, thing.size[0], thing.size[1]])
    else:
        left, top, right, bottom = thing.place
        write_rect(p, address, [0, 0, right - left, bottom - top])
    return 1


@COREDLL.serves("GetWindowRect", "ii", FAIL_FALSE)
def GetWindowRect(p, window, address):
    """On the screen: the page's top-left corner at (0, PAGE_TOP)."""
    thing = window_of(p, window)
    if isinstance(thing, Dialog):
        write_rect(p, address, [0, PAGE_TOP, thing.size[0], PAGE_TOP + thing.size[1]])
    else:
        left, top, right, bottom = owning_dialog(p, thing).place_of(thing)
        write_rect(p, address, [left, top + PAGE_TOP, right, bottom + PAGE_TOP])
    return 1


@COREDLL.serves("MapWindowPoints", "iiii")
def MapWindowPoints(p, source, target, points, count):
    if source != 0 or not isinstance(p.handles.get(target), Dialog):
        p.stop("MapWindowPoints other than from the screen to a dialog: not modelled")
    for index in range(count):
        x, y = struct.unpack("<2i", p.read_bytes(points + 8 * index, 8))
        p.write_bytes(points + 8 * index, struct.pack("<2i", x, y - PAGE_TOP))
    return (-PAGE_TOP & 0xFFFF) << 16


# ---- the scroll bar ----------------------------------------------------------------------

def scrolled_dialog(p, window, bar):
    dialog = p.handle(window, Dialog)
    if dialog is None or bar != SB_VERT:
        p.stop("a scroll call on 0x%x, bar %d: only a dialog's vertical bar is modelled" % (window, bar))
    return dialog


@COREDLL.serves("SetScrollInfo", "iiii")
def SetScrollInfo(p, window, bar, address, redraw):
    dialog = scrolled_dialog(p, window, bar)
    _, mask, low, high, page, position, _ = struct.unpack("<2I2iIii", p.read_bytes(address, 28))
    if mask & SIF_RANGE:
        dialog.bar["min"], dialog.bar["max"] = low, high
    if mask & SIF_PAGE:
        dialog.bar["page"] = page
    if mask & SIF_POS:
        furthest = max(dialog.bar["min"], dialog.bar["max"] - max(dialog.bar["page"], 1) + 1)
        dialog.bar["pos"] = min(max(position, dialog.bar["min"]), furthest)
    return dialog.bar["pos"]


@COREDLL.serves("GetScrollInfo", "iii", FAIL_FALSE)
def GetScrollInfo(p, window, bar, address):
    dialog = scrolled_dialog(p, window, bar)
    size, mask = struct.unpack("<2I", p.read_bytes(address, 8))
    if size != 28:
        return p.fail(ERROR_INVALID_PARAMETER)
    fields = (dialog.bar["min"], dialog.bar["max"], dialog.bar["page"], dialog.bar["pos"], dialog.bar["track"])
    p.write_bytes(address + 8, struct.pack("<2iIii", *fields))
    return 1


@COREDLL.serves("ScrollWindowEx", "iiiiiiii")
def ScrollWindowEx(p, window, dx, dy, scroll_rect, clip_rect, region, update_rect, flags):
    dialog = p.handle(window, Dialog)
    if dialog is None or dx != 0 or scroll_rect or clip_rect or not flags & SW_SCROLLCHILDREN:
        p.stop("ScrollWindowEx other than a dialog's whole page with its controls: not modelled")
    dialog.scrolled -= signed(dy)
    return 2  # SIMPLEREGION


# ---- aygshell ----------------------------------------------------------------------------

@AYGSHELL.serves("SHInitDialog", "i", FAIL_FALSE)
def SHInitDialog(p, info):
    """Records the flags; with SHIDIF_SIZEDLGFULLSCREEN the dialog takes the
    page's size, and its procedure hears of it (WM_SIZE) before this returns."""
    _, window, flags = struct.unpack("<3I", p.read_bytes(info, 12))
    dialog = p.handle(window, Dialog)
    if dialog is None:
        return p.fail(ERROR_INVALID_HANDLE)
    note(p, "SHInitDialog flags=0x%x" % flags)
    return full_screen(dialog, flags)


def full_screen(dialog, flags):
    if flags & SHIDIF_SIZEDLGFULLSCREEN:
        yield from resize(dialog, *FULL_SCREEN_PAGE)
    return 1

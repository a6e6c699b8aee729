"""coredll's registry calls over the device's HKEY_CURRENT_USER
(state/registry.json), read and written under the device lock on every call.
Key and value names compare without regard to case; the calls return their
error codes, as the registry's do."""

from ce_api import (COREDLL, ERROR_FILE_NOT_FOUND, ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_KEY_DELETED,
                    ERROR_MORE_DATA, ERROR_SUCCESS, FAIL_CODE)
from ce_device import create_key

HKEY_CURRENT_USER = 0x80000001
PREDEFINED_KEYS = {0x80000000: "HKEY_CLASSES_ROOT", 0x80000002: "HKEY_LOCAL_MACHINE", 0x80000003: "HKEY_USERS"}
REG_CREATED_NEW_KEY = 1
REG_OPENED_EXISTING_KEY = 2


class OpenKey:
    def __init__(self, path):
        self.path = path  # under HKEY_CURRENT_USER, "" for the hive's root


def key_path(p, key, sub_key_address):
    """The path of key's subkey, or None for a key handle that is not one."""
    if key == HKEY_CURRENT_USER:
        base = ""
    elif key in PREDEFINED_KEYS:
        p.stop("the registry hive %s is not served (only HKEY_CURRENT_USER)" % PREDEFINED_KEYS[key])
    else:
        opened = p.handle(key, OpenKey)
        if opened is None:
            return None
        base = opened.path
    sub_key = (p.wide_string(sub_key_address) or "").strip("\\")
    return "\\".join(part for part in (base, sub_key) if part)


@COREDLL.serves("RegOpenKeyExW", "isiii", FAIL_CODE)
def RegOpenKeyExW(p, key, sub_key, options, access, result_address):
    path = key_path(p, key, sub_key)
    if path is None:
        return ERROR_INVALID_HANDLE
    with p.device.locked():
        exists = path.lower() in p.device.registry()
    if not exists:
        return ERROR_FILE_NOT_FOUND
    p.write_u32(result_address, p.new_handle(OpenKey(path)))
    return ERROR_SUCCESS


@COREDLL.serves("RegCreateKeyExW", "isisiiiii", FAIL_CODE)
def RegCreateKeyExW(p, key, sub_key, reserved, key_class, options, access, security, result_address,
                    disposition_address):
    path = key_path(p, key, sub_key)
    if path is None:
        return ERROR_INVALID_HANDLE
    with p.device.locked():
        registry = p.device.registry()
        created = create_key(registry, path)
        if created:
            p.device.write_registry(registry)
    p.write_u32(result_address, p.new_handle(OpenKey(path)))
    if disposition_address:
        p.write_u32(disposition_address, REG_CREATED_NEW_KEY if created else REG_OPENED_EXISTING_KEY)
    return ERROR_SUCCESS


@COREDLL.serves("RegQueryValueExW", "isiiii", FAIL_CODE)
def RegQueryValueExW(p, key, name_address, reserved, type_address, data_address, size_address):
    opened = p.handle(key, OpenKey)
    if opened is None:
        return ERROR_INVALID_HANDLE
    if data_address and not size_address:
        return ERROR_INVALID_PARAMETER
    name = p.wide_string(name_address) or ""
    with p.device.locked():
        entry = p.device.registry().get(opened.path.lower())
    if entry is None:
        return ERROR_KEY_DELETED
    value = entry["values"].get(name.lower())
    if value is None:
        return ERROR_FILE_NOT_FOUND
    _, value_type, data = value
    data = bytes.fromhex(data)
    if type_address:
        p.write_u32(type_address, value_type)
    if size_address:
        room = p.read_u32(size_address)
        p.write_u32(size_address, len(data))
        if data_address:
            if len(data) > room:
                return ERROR_MORE_DATA
            p.write_bytes(data_address, data)
    return ERROR_SUCCESS


@COREDLL.serves("RegSetValueExW", "isiiii", FAIL_CODE)
def RegSetValueExW(p, key, name_address, reserved, value_type, data_address, size):
    opened = p.handle(key, OpenKey)
    if opened is None:
        return ERROR_INVALID_HANDLE
    name = p.wide_string(name_address) or ""
    data = p.read_bytes(data_address, size)
    with p.device.locked():
        registry = p.device.registry()
        entry = registry.get(opened.path.lower())
        if entry is None:
            return ERROR_KEY_DELETED
        entry["values"][name.lower()] = [name, value_type, data.hex()]
        p.device.write_registry(registry)
    return ERROR_SUCCESS


@COREDLL.serves("RegCloseKey", "i", FAIL_CODE)
def RegCloseKey(p, key):
    if p.handle(key, OpenKey) is None:
        return ERROR_INVALID_HANDLE
    del p.handles[key]
    return ERROR_SUCCESS

"""cellcore.dll's Connection Manager, by the ordinals the program looks up:
130 (ConnMgrEstablishConnectionSync) and 122 (ConnMgrReleaseConnection).
A request reports the device's connection status and hands out the handle
0x5B0; each call is recorded in the words the Win32 build's stand-in uses,
so that one scenario reads both."""

import struct

from ce_api import CELLCORE, FAIL_CODE
from ce_device import CONNECTION_RECORD

CONNECTION_HANDLE = 0x5B0
S_OK = 0


@CELLCORE.serves("ConnMgrEstablishConnectionSync", "iiii", FAIL_CODE, ordinal=130)
def ConnMgrEstablishConnectionSync(p, request, connection_address, timeout, status_address):
    """request: the 64-byte CONNMGR_CONNECTIONINFO, its destination GUID at bytes 24 to 39."""
    words = struct.unpack("<16I", p.read_bytes(request, 64))
    guid = p.read_bytes(request + 24, 16)
    status = p.device.settings()["connection_status"]
    destination = "{%08X-%04X-%04X-%s-%s}" % (struct.unpack_from("<I", guid)[0], struct.unpack_from("<H", guid, 4)[0],
                                             struct.unpack_from("<H", guid, 6)[0], guid[8:10].hex().upper(),
                                             guid[10:].hex().upper())
    p.device.record(CONNECTION_RECORD, (
        "ESTABLISH size=%d mask=%d flags=%d priority=%d exclusive=%d disabled=%d destination=%s "
        "tail=%s handle_in=%d timeout=%d status=%d") % (
        words[0], words[1], words[2], words[3], words[4], words[5], destination,
        ",".join(str(word) for word in words[10:16]), p.read_u32(connection_address), timeout, status))
    p.write_u32(connection_address, CONNECTION_HANDLE)
    p.write_u32(status_address, status)
    return S_OK


@CELLCORE.serves("ConnMgrReleaseConnection", "ii", FAIL_CODE, ordinal=122)
def ConnMgrReleaseConnection(p, connection, cache):
    p.device.record(CONNECTION_RECORD, "RELEASE handle=%d cache=%d" % (
        connection, cache - (1 << 32) if cache >= 1 << 31 else cache))
    return S_OK

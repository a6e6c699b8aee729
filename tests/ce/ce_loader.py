#!/usr/bin/env python3
"""Runs the CE build's executable (Windows CE, ARM) on this machine: a
user-mode loader over the Unicorn ARM emulator (an XScale PXA270, as the
phones have).

It maps the PE at its image base, binds every import to a one-instruction
stub (bx lr) and serves each call in Python from r0-r3 and the stack, against
the CE device in a host folder (ce_device.py). The thread's stack is CE's: the
size the PE header reserves, committed a page at a time through a guard page;
a touch of the guard page commits it and moves the guard down, anything
further below stops the run naming the instruction. Each run reports its
ARM instructions, its calls and its deepest stack use, per phase (a phase
ends where the program sleeps in its wait) and in all.

Usage: ce_loader.py --device DIR [--report FILE] [--trace FILE] [--faults FAULTS]
                    [--dialog-steps FILE] PROGRAM [ARGUMENT ...]
PROGRAM is the device path of the executable (in DIR/fs); the arguments joined
by blanks are its command line. Exit status: the program's exit code; 2 for a
usage error; 99 when the loader stopped the run (a call it does not serve, a
memory fault, a stack overflow), with the cause on standard error.

The fault switch (--faults, else SKYBRIDGE_CE_FAULTS) fails chosen calls:
"NAME[@PATTERN]:CODE[:NTH[:always]],..." fails the NTH call (default the first)
of the function NAME whose string arguments one matches the glob PATTERN
(without regard to case), or every one from the NTH on, with the error CODE.

A served call may call the program back (a dialog's procedure): it returns a
generator that yields (address, arguments) for each call into the program and
is sent what that call returned; what it returns in the end is the served
call's result. --dialog-steps names the file of what the person at a dialog
does, one step a line (ce_dialog.py).
"""

import argparse
import fnmatch
import inspect
import json
import os
import struct
import sys
import time

import capstone
import pefile
from unicorn import (UC_ARCH_ARM, UC_HOOK_BLOCK, UC_HOOK_CODE, UC_HOOK_MEM_FETCH_UNMAPPED, UC_HOOK_MEM_READ_UNMAPPED,
                     UC_HOOK_MEM_WRITE, UC_HOOK_MEM_WRITE_UNMAPPED, UC_MEM_FETCH_UNMAPPED, UC_MEM_WRITE_UNMAPPED,
                     UC_MODE_ARM, Uc, UcError)
from unicorn.arm_const import (UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,
                               UC_ARM_REG_R3, UC_ARM_REG_R12, UC_ARM_REG_SP, UC_CPU_ARM_PXA270)

import ce_cellcore  # noqa: F401 (each module registers the functions it serves)
import ce_dialog  # noqa: F401
import ce_files
import ce_registry  # noqa: F401
import ce_sync  # noqa: F401
import ce_system  # noqa: F401
import ce_wininet  # noqa: F401
from ce_api import ERROR_INVALID_HANDLE, LIBRARIES_BY_NAME as LIBRARIES
from ce_device import LOOKUP_RECORD, CeDevice, DevicePathError

PAGE = 0x1000
BX_LR = struct.pack("<I", 0xE12FFF1E)
BLX_R12 = struct.pack("<I", 0xE12FFF3C)
STUB_BASE = 0x7F000000        # one stub per served function; at its page's end the call-back
                              # trampoline, its return trap and the entry's return trap
PARAMETERS_BASE = 0x7E000000  # the command line
HEAP_BASE = 0x40000000        # malloc's arena
HEAP_SIZE = 0x00400000
STACK_TOP = 0x30000000        # the thread's stack reserve ends here
KDATA_PAGE = 0xFFFFC000       # the kernel data page; PUserKData is 0xFFFFC800 on ARM
KDATA = 0xFFFFC800
IMAGE_FILE_MACHINE_ARM = 0x1C0
IMAGE_SUBSYSTEM_WINDOWS_CE_GUI = 9
SW_SHOW = 5

EXIT_USAGE = 2
EXIT_STOPPED = 99

ARGUMENT_REGISTERS = (UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3)


class LoaderStop(Exception):
    """The loader cannot go on: a call it does not serve, a fault, an overflow."""


class ProgramExit(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class UsageError(Exception):
    pass


def page_down(address):
    return address & ~(PAGE - 1)


def page_up(size):
    return (size + PAGE - 1) & ~(PAGE - 1)


# ---- the fault switch ----------------------------------------------------------------

class FaultRule:
    def __init__(self, text):
        fields = text.split(":")
        target = fields[0]
        self.name, _, self.pattern = target.partition("@")
        if len(fields) < 2 or len(fields) > 4 or not self.name:
            raise UsageError("fault %r: NAME[@PATTERN]:CODE[:NTH[:always]]" % text)
        try:
            self.code = int(fields[1], 0)
            self.nth = int(fields[2]) if len(fields) > 2 else 1
        except ValueError:
            raise UsageError("fault %r: CODE and NTH are numbers" % text) from None
        self.always = len(fields) > 3 and fields[3] == "always"
        if len(fields) > 3 and not self.always or self.nth < 1:
            raise UsageError("fault %r: NTH counts from 1, and only \"always\" may follow it" % text)
        self.count = 0

    def matches(self, function, strings):
        if function.name != self.name:
            return False
        if not self.pattern:
            return True
        pattern = self.pattern.lower()
        return any(text is not None and fnmatch.fnmatchcase(text.lower(), pattern) for text in strings)


class FaultSwitch:
    def __init__(self, faults, functions):
        self.rules = [FaultRule(text) for text in faults.split(",") if text]
        for rule in self.rules:
            function = functions.get(rule.name)
            if function is None:
                raise UsageError("fault %r: the loader serves no function of that name" % rule.name)
            if function.failure is None:
                raise UsageError("fault %r: that function has no failure to give" % rule.name)

    def error_for(self, function, strings):
        """The error code the call is to fail with, or None."""
        for rule in self.rules:
            if rule.matches(function, strings):
                rule.count += 1
                if rule.count == rule.nth or rule.always and rule.count > rule.nth:
                    return rule.code
        return None


# ---- memory: the stack and the heap --------------------------------------------------

class Stack:
    """The thread's stack: reserved whole, committed a page at a time from the
    top. The page below the committed ones is the guard page."""

    def __init__(self, uc, reserve):
        self.reserve = page_up(max(reserve, 2 * PAGE))
        self.top = STACK_TOP
        self.bottom = self.top - self.reserve
        uc.mem_map(self.top - PAGE, PAGE)
        self.guard = self.top - 2 * PAGE
        self.lowest = self.top           # the lowest address written, in all
        self.phase_lowest = self.top     # and in the phase that runs

    def commit_guard(self, uc, address):
        """Commits the guard page when address lies in it and a page of the
        reserve is left below it for the next guard; False otherwise."""
        if not self.guard <= address < self.guard + PAGE or self.guard - PAGE < self.bottom:
            return False
        uc.mem_map(self.guard, PAGE)
        self.guard -= PAGE
        return True

    def is_committed(self, address):
        return self.guard + PAGE <= address < self.top

    def note_write(self, address):
        if address < self.phase_lowest:
            self.phase_lowest = address
            if address < self.lowest:
                self.lowest = address

    def depth(self, lowest):
        return self.top - lowest


class Heap:
    """malloc's arena: first fit over a free list, 8-byte aligned."""

    def __init__(self, uc):
        uc.mem_map(HEAP_BASE, HEAP_SIZE)
        self.free = [(HEAP_BASE, HEAP_SIZE)]
        self.blocks = {}

    def allocate(self, size):
        size = max(8, (size + 7) & ~7)
        for index, (start, length) in enumerate(self.free):
            if length >= size:
                self.free[index] = (start + size, length - size)
                self.blocks[start] = size
                return start
        return 0

    def release(self, address):
        size = self.blocks.pop(address, None)
        if size is None:
            return False
        self.free.append((address, size))
        self.free.sort()
        merged = []
        for start, length in self.free:
            if merged and merged[-1][0] + merged[-1][1] == start:
                merged[-1] = (merged[-1][0], merged[-1][1] + length)
            elif length:
                merged.append((start, length))
        self.free = merged
        return True

    def size_of(self, address):
        return self.blocks.get(address)


# ---- the process -----------------------------------------------------------------------

class Process:
    """One run of the program: the emulated CPU, its memory, its handles and
    the calls it makes. The handlers (ce_*.py) work on it."""

    def __init__(self, device, program, arguments, faults="", trace=None, report=None, dialog_steps=()):
        self.device = device
        self.dialog_steps = list(dialog_steps)
        self.guest_calls = []  # (generator, return address, stack pointer, name) of each call calling back
        self.settings = device.settings()
        self.program = program
        self.command_line = " ".join(arguments)
        self.trace = trace
        self.report = report
        self.last_error = 0
        self.handles = {}
        self.next_handle = 0x100
        self.instructions = 0
        self.calls = 0
        self.phase = 0
        self.phase_instructions = 0
        self.phase_calls = 0
        self.block = (0, 0)
        self.recording_block = True
        self.fault = None
        os.environ["TZ"] = self.settings["zone"]  # the device's zone is this process's local time
        time.tzset()

        try:
            host_exe = device.host_path(program)
        except DevicePathError:
            raise UsageError("%s: not a device path" % program) from None
        if not host_exe.is_file():
            raise UsageError("%s: no such file on the device (%s)" % (program, host_exe))
        self.pe = pefile.PE(str(host_exe), fast_load=False)
        header = self.pe.OPTIONAL_HEADER
        if self.pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_ARM or header.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_CE_GUI:
            raise UsageError("%s: not a Windows CE GUI executable for ARM" % program)
        self.image_base = header.ImageBase
        self.image_size = page_up(header.SizeOfImage)

        self.uc = Uc(UC_ARCH_ARM, UC_MODE_ARM)
        self.uc.ctl_set_cpu_model(UC_CPU_ARM_PXA270)
        self.uc.mem_map(self.image_base, self.image_size)
        self.uc.mem_write(self.image_base, self.pe.get_memory_mapped_image()[:self.image_size])
        self.stack = Stack(self.uc, header.SizeOfStackReserve)
        self.heap = Heap(self.uc)
        self._map_kernel_data()
        self._map_parameters()

        self.functions = {}
        for library in LIBRARIES.values():
            self.functions.update(library.by_name)  # the fault switch names them
        self.faults = FaultSwitch(faults, self.functions)
        self.uc.mem_map(STUB_BASE, PAGE)
        self.stubs = {}
        self.return_trap = self._bind_imports()

        self.uc.hook_add(UC_HOOK_CODE, self._on_stub, begin=STUB_BASE, end=STUB_BASE + PAGE - 1)
        self.uc.hook_add(UC_HOOK_BLOCK, self._on_block, begin=self.image_base,
                         end=self.image_base + self.image_size - 1)
        self.uc.hook_add(UC_HOOK_MEM_WRITE, self._on_stack_write, begin=self.stack.bottom - PAGE,
                         end=self.stack.top - 1)
        self.uc.hook_add(UC_HOOK_MEM_READ_UNMAPPED | UC_HOOK_MEM_WRITE_UNMAPPED | UC_HOOK_MEM_FETCH_UNMAPPED,
                         self._on_unmapped)
        self.block_context = self.uc.context_save()

    # ---- set-up ------------------------------------------------------------------

    def _map_kernel_data(self):
        """The kernel data page, for the inline calls that read PUserKData:
        the thread's TLS slots (lpvTls, at its start) and the current thread
        and process ids (ahSys, at SYSHANDLE_OFFSET: GetCurrentThreadId and
        GetCurrentProcessId)."""
        self.uc.mem_map(KDATA_PAGE, PAGE)
        tls_slots = self.heap.allocate(64 * 4)
        self.write_bytes(tls_slots, bytes(64 * 4))
        process_id = os.getpid()
        self.write_u32(KDATA + 0x000, tls_slots)
        self.write_u32(KDATA + 0x004 + 4 * 1, process_id + 1)  # SH_CURTHREAD
        self.write_u32(KDATA + 0x004 + 4 * 2, process_id)      # SH_CURPROC

    def _map_parameters(self):
        self.uc.mem_map(PARAMETERS_BASE, PAGE)
        self.write_bytes(PARAMETERS_BASE, (self.command_line + "\0").encode("utf-16-le")[:PAGE])

    def _bind_imports(self):
        """Points every import address slot at the stub of its served function;
        an import with no handler stops the run before it starts."""
        # A call into the program goes through "blx r12" and comes back to the
        # trap after it, from where the generator behind it decides what next.
        self.trampoline = STUB_BASE + PAGE - 12
        self.guest_return = STUB_BASE + PAGE - 8
        missing = []
        for entry in getattr(self.pe, "DIRECTORY_ENTRY_IMPORT", []):
            library_name = entry.dll.decode("ascii")
            library = LIBRARIES.get(library_name.lower())
            for imported in entry.imports:
                name = imported.name.decode("ascii") if imported.name else None
                function = None
                if library is not None:
                    function = library.by_name.get(name) if name else library.by_ordinal.get(imported.ordinal)
                if function is None:
                    missing.append("%s!%s" % (library_name, name or "#%d" % imported.ordinal))
                    continue
                self.write_u32(imported.address, self.stub_for(function))
        if missing:
            raise LoaderStop("imports without a handler: " + ", ".join(missing))
        self.uc.mem_write(self.trampoline, BLX_R12 + BX_LR)
        trap = STUB_BASE + PAGE - 4
        self.uc.mem_write(trap, BX_LR)
        return trap

    def stub_for(self, function):
        for address, bound in self.stubs.items():
            if bound is function:
                return address
        address = STUB_BASE + 4 * len(self.stubs)
        if address >= self.trampoline:
            raise LoaderStop("more served functions than one stub page holds")
        self.uc.mem_write(address, BX_LR)
        self.stubs[address] = function
        return address

    def look_up(self, library_name, name=None, ordinal=None):
        """GetProcAddressW: the stub of a served function of a loaded library.
        A look-up the loader cannot serve stops the run and names itself."""
        library = LIBRARIES.get(library_name.lower())
        function = None
        if library is not None:
            function = library.by_name.get(name) if name is not None else library.by_ordinal.get(ordinal)
        what = "%s %s" % (library_name, name if name is not None else "#%d" % ordinal)
        if function is None:
            raise LoaderStop("run-time look-up without a handler: " + what)
        self.device.record(LOOKUP_RECORD, what)
        return self.stub_for(function)

    # ---- running ------------------------------------------------------------------

    def run(self):
        """Runs the program to its end; returns its exit code."""
        entry = self.image_base + self.pe.OPTIONAL_HEADER.AddressOfEntryPoint
        self.uc.reg_write(UC_ARM_REG_R0, self.image_base)  # hInstance
        self.uc.reg_write(UC_ARM_REG_R1, 0)
        self.uc.reg_write(UC_ARM_REG_R2, PARAMETERS_BASE)
        self.uc.reg_write(UC_ARM_REG_R3, SW_SHOW)
        self.uc.reg_write(UC_ARM_REG_SP, self.stack.top)
        self.uc.reg_write(UC_ARM_REG_LR, self.return_trap)
        try:
            self.uc.emu_start(entry, 0xFFFFFFFF)
        except ProgramExit as exit_request:
            self.end_phase("exit")
            return exit_request.code
        except UcError as error:
            raise LoaderStop(self._describe_fault(error)) from None
        raise LoaderStop("the emulation ended without the program's exit, at 0x%08x" % self.pc())

    def _on_block(self, uc, address, size, _):
        if self.recording_block:
            self.instructions += size // 4
            self.phase_instructions += size // 4
            self.block = (address, size)
            uc.context_update(self.block_context)

    def _on_stack_write(self, uc, access, address, size, value, _):
        # A write below the guard page faults next: it is no use of the stack.
        if address >= self.stack.guard:
            self.stack.note_write(address)

    def _on_unmapped(self, uc, access, address, size, value, _):
        # Any touch of the guard page commits it, a read as much as a write.
        if access != UC_MEM_FETCH_UNMAPPED and self.stack.commit_guard(uc, address):
            return True
        self.fault = (access, address, size)
        return False

    def _on_stub(self, uc, address, size, _):
        if address == self.return_trap:
            raise ProgramExit(uc.reg_read(UC_ARM_REG_R0))
        if address == self.guest_return:
            self._next_guest_call(uc.reg_read(UC_ARM_REG_R0))
        elif address != self.trampoline:
            self.call(self.stubs[address])

    def call(self, function):
        sp = self.uc.reg_read(UC_ARM_REG_SP)
        # On the phone the callee is coredll's own code, which pushes first.
        self.touch_stack(sp - 4, function)
        arguments = [self.uc.reg_read(register) for register in ARGUMENT_REGISTERS[:function.arguments]]
        arguments += [self.read_u32(sp + 4 * index) for index in range(function.arguments - 4)]
        strings = [self.wide_string(value) if kind == "s" else None for kind, value in zip(function.kinds, arguments)]
        self.calls += 1
        self.phase_calls += 1
        error = self.faults.error_for(function, strings)
        if error is not None:
            self.set_error(error)
            result = function.failed_result(error)
        else:
            result = function.handler(self, *arguments)
        if inspect.isgenerator(result):
            self.guest_calls.append((result, self.uc.reg_read(UC_ARM_REG_LR), sp, function.name))
            result = self._next_guest_call(None)
        else:
            result = int(result or 0) & 0xFFFFFFFF
            self.uc.reg_write(UC_ARM_REG_R0, result)
        if self.trace:
            shown = ['"%s"' % text if text is not None else "0x%x" % value for text, value in zip(strings, arguments)]
            outcome = "= 0x%x" % result if result is not None else "calls the program back"
            self.trace.write("%s(%s) %s%s\n" % (function.name, ", ".join(shown), outcome,
                                                 " [fault %d]" % error if error is not None else ""))
            self.trace.flush()

    def _next_guest_call(self, returned):
        """Sends the program's last answer to the innermost calling-back call
        and sets up the call it asks for next; once it is done, its result goes
        back to the program at the call's own return address. Returns what the
        trace shows: the result, or None while calls go on."""
        calls, return_address, sp, name = self.guest_calls[-1]
        try:
            target, arguments = calls.send(returned)
        except StopIteration as done:
            self.guest_calls.pop()
            result = int(done.value or 0) & 0xFFFFFFFF
            if self.trace and returned is not None:
                self.trace.write("%s returns 0x%x\n" % (name, result))
            self.uc.reg_write(UC_ARM_REG_R0, result)
            self.uc.reg_write(UC_ARM_REG_LR, return_address)
            self.uc.reg_write(UC_ARM_REG_SP, sp)
            return result
        if len(arguments) > 4:
            raise LoaderStop("a call into the program with more than four arguments")
        for register, value in zip(ARGUMENT_REGISTERS, list(arguments) + [0] * (4 - len(arguments))):
            self.uc.reg_write(register, value & 0xFFFFFFFF)
        self.uc.reg_write(UC_ARM_REG_R12, target)
        self.uc.reg_write(UC_ARM_REG_LR, self.trampoline)
        self.uc.reg_write(UC_ARM_REG_SP, sp)
        return None

    def touch_stack(self, address, function):
        if self.stack.is_committed(address):
            self.stack.note_write(address)
            return
        if self.stack.commit_guard(self.uc, address):
            self.stack.note_write(address)
            return
        raise LoaderStop("stack overflow: the call of %s at 0x%08x pushes at 0x%08x, below the guard page at "
                         "0x%08x (%s)" % (function.name, self.uc.reg_read(UC_ARM_REG_LR) - 4, address,
                                          self.stack.guard, self._stack_figures()))

    def exit(self, code):
        raise ProgramExit(code)

    # ---- faults, named by their instruction ------------------------------------------

    def _describe_fault(self, error):
        if self.fault is None:
            return "emulation error %s at 0x%08x" % (error, self.pc())
        access, address, size = self.fault
        if access == UC_MEM_FETCH_UNMAPPED:
            return "jump to unmapped 0x%08x (from the block at 0x%08x)" % (address, self.block[0])
        instruction = self._faulting_instruction()
        kind = "write" if access == UC_MEM_WRITE_UNMAPPED else "read"
        where = "%s of %d bytes at 0x%08x by %s" % (kind, size, address, instruction)
        if self.stack.bottom - PAGE <= address < self.stack.top:
            if address >= self.stack.guard:
                place = "in the guard page at 0x%08x, the reserve's last" % self.stack.guard
            else:
                place = "%d bytes below the guard page at 0x%08x" % (self.stack.guard - address, self.stack.guard)
            return "stack overflow: %s, %s (%s)" % (where, place, self._stack_figures())
        return "memory fault: " + where

    def _faulting_instruction(self):
        """Unicorn reports the fault with the PC of its block: runs the block
        again from its start, one instruction at a time under a code hook, to
        name the one that faults."""
        start, size = self.block
        self.recording_block = False
        self.uc.context_restore(self.block_context)
        last = [start]

        def note(uc, address, size, _):
            last[0] = address
        self.uc.hook_add(UC_HOOK_CODE, note, begin=start, end=start + max(size, 4) - 1)
        self.uc.ctl_remove_cache(start, start + max(size, 4))
        try:
            self.uc.emu_start(start, start + size)
        except UcError:
            pass
        code = bytes(self.uc.mem_read(last[0], 4))
        disassembler = capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_ARM)
        for instruction in disassembler.disasm(code, last[0]):
            return "%s %s at 0x%08x" % (instruction.mnemonic, instruction.op_str, instruction.address)
        return "the word 0x%08x at 0x%08x" % (struct.unpack("<I", code)[0], last[0])

    def _stack_figures(self):
        return "the stack reserves %d bytes, committed %d" % (self.stack.reserve,
                                                               self.stack.top - self.stack.guard - PAGE)

    # ---- figures ----------------------------------------------------------------------

    def end_phase(self, ended_by):
        """Reports the phase that ends here and starts the next one."""
        self._report({"phase": self.phase, "ended_by": ended_by, "instructions": self.phase_instructions,
                      "calls": self.phase_calls, "deepest_stack": self.stack.depth(self.stack.phase_lowest)})
        self.phase += 1
        self.phase_instructions = 0
        self.phase_calls = 0
        self.stack.phase_lowest = self.stack.top

    def report_totals(self, exit_code):
        totals = {"phase": "total", "ended_by": "exit" if exit_code is not None else "stop",
                  "exit_code": exit_code, "instructions": self.instructions, "calls": self.calls,
                  "deepest_stack": self.stack.depth(self.stack.lowest)}
        self._report(totals)
        print("ce-loader: %s %s: %s, %d ARM instructions, %d calls, deepest stack %d of %d bytes" % (
            self.program, self.command_line or "(no arguments)",
            "exit code %d" % exit_code if exit_code is not None else "stopped", self.instructions, self.calls,
            totals["deepest_stack"], self.stack.reserve), file=sys.stderr)

    def _report(self, figures):
        if self.report is None:
            return
        line = dict(figures, pid=os.getpid(), program=self.program, command_line=self.command_line,
                    stack_reserve=self.stack.reserve)
        with open(self.report, "a", encoding="utf-8") as report:
            report.write(json.dumps(line, sort_keys=True) + "\n")

    # ---- what the handlers use ------------------------------------------------------

    def pc(self):
        return self.uc.reg_read(UC_ARM_REG_PC)

    def stop(self, message):
        raise LoaderStop(message)

    def set_error(self, code):
        self.last_error = code & 0xFFFFFFFF

    def fail(self, code, result=0):
        """Sets the last error and returns result: the usual shape of a failed call."""
        self.set_error(code)
        return result

    def new_handle(self, thing):
        handle = self.next_handle
        self.next_handle += 4
        self.handles[handle] = thing
        return handle

    def handle(self, handle, kind):
        thing = self.handles.get(handle)
        return thing if isinstance(thing, kind) else None

    def close_handle(self, handle, kind):
        """A close call: 1, or the call fails when handle is not one of kind."""
        if self.handle(handle, kind) is None:
            return self.fail(ERROR_INVALID_HANDLE)
        del self.handles[handle]
        return 1

    def argument(self, index):
        """The index-th argument of the call being served, a variadic one too."""
        if index < 4:
            return self.uc.reg_read(ARGUMENT_REGISTERS[index])
        return self.read_u32(self.uc.reg_read(UC_ARM_REG_SP) + 4 * (index - 4))

    def read_u32(self, address):
        return struct.unpack("<I", self.uc.mem_read(address, 4))[0]

    def read_u16(self, address):
        return struct.unpack("<H", self.uc.mem_read(address, 2))[0]

    def write_u32(self, address, value):
        self.uc.mem_write(address, struct.pack("<I", value & 0xFFFFFFFF))

    def write_u16(self, address, value):
        self.uc.mem_write(address, struct.pack("<H", value & 0xFFFF))

    def read_bytes(self, address, size):
        return bytes(self.uc.mem_read(address, size)) if size else b""

    def write_bytes(self, address, data):
        if data:
            self.uc.mem_write(address, bytes(data))

    def wide_string(self, address):
        """The zero-terminated UTF-16 text at address; None for a null pointer
        or a value below 0x10000 (an ordinal or a predefined atom)."""
        if address < 0x10000:
            return None
        units = bytearray()
        while True:
            try:
                chunk = self.uc.mem_read(address + len(units), 64)
            except UcError:
                chunk = self.uc.mem_read(address + len(units), 2)
            for index in range(0, len(chunk), 2):
                if chunk[index] == 0 and chunk[index + 1] == 0:
                    units += chunk[:index]
                    return units.decode("utf-16-le", errors="surrogatepass")
            units += chunk

    def ansi_string(self, address):
        if address == 0:
            return None
        data = bytearray()
        while True:
            byte = self.uc.mem_read(address + len(data), 1)[0]
            if byte == 0:
                return bytes(data)
            data.append(byte)

    def write_wide(self, address, text):
        self.write_bytes(address, (text + "\0").encode("utf-16-le", errors="surrogatepass"))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--device", required=True, help="the device folder")
    parser.add_argument("--report", help="append the run's figures to this file, one JSON line per phase")
    parser.add_argument("--trace", help="write every call with its arguments and result to this file")
    parser.add_argument("--faults", default=os.environ.get("SKYBRIDGE_CE_FAULTS", ""))
    parser.add_argument("--dialog-steps", help="what the person at a dialog does, one step a line")
    parser.add_argument("program", help="device path of the executable")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    options = parser.parse_args(argv)
    device = CeDevice(options.device)
    if not device.state.is_dir():
        print("ce-loader: %s is not a device folder" % options.device, file=sys.stderr)
        return EXIT_USAGE
    trace = open(options.trace, "a", encoding="utf-8") if options.trace else None
    process = None
    try:
        steps = []
        if options.dialog_steps:
            with open(options.dialog_steps, encoding="utf-8") as step_file:
                steps = [line.rstrip("\n") for line in step_file if line.strip()]
        process = Process(device, options.program, options.arguments, options.faults, trace, options.report,
                          steps)
        code = process.run()
        process.report_totals(code)
        return code
    except UsageError as error:
        print("ce-loader: %s" % error, file=sys.stderr)
        return EXIT_USAGE
    except LoaderStop as stop:
        print("ce-loader: stopped: %s" % stop, file=sys.stderr)
        if process is not None:
            process.report_totals(None)
        return EXIT_STOPPED
    finally:
        ce_files.forget_process_opens(device)
        if trace:
            trace.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

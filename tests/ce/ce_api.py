"""How the CE loader's libraries declare the functions they serve: each
function's library, name (or ordinal), the kinds of its arguments and what it
returns when the fault switch fails it. The handlers themselves live in
the loader's other ce_*.py modules."""

# What a call that the fault switch fails returns; the error code goes to the
# last error, except for the functions that return it (the registry's).
FAIL_FALSE = "FALSE"                     # BOOL calls: FALSE
FAIL_NULL = "NULL"                       # handle calls that fail with 0
FAIL_INVALID = "INVALID_HANDLE_VALUE"    # CreateFileW, FindFirstFileW, ...: 0xFFFFFFFF
FAIL_CODE = "error code"                 # calls that return the error code itself

INVALID_HANDLE_VALUE = 0xFFFFFFFF


class Function:
    """One served function. kinds has a letter per argument: "s" a wide string
    (the fault switch matches its patterns against these), "i" anything else."""

    def __init__(self, library, name, kinds, handler, failure, ordinal=None):
        self.library = library
        self.name = name
        self.kinds = kinds
        self.handler = handler
        self.failure = failure
        self.ordinal = ordinal

    @property
    def arguments(self):
        return len(self.kinds)

    def failed_result(self, code):
        if self.failure == FAIL_CODE:
            return code
        return INVALID_HANDLE_VALUE if self.failure == FAIL_INVALID else 0


class Library:
    """The functions of one library, by name and by ordinal."""

    def __init__(self, name):
        self.name = name          # as LoadLibraryW and the import table name it
        self.by_name = {}
        self.by_ordinal = {}

    def serves(self, name, kinds="", failure=None, ordinal=None):
        def register(handler):
            function = Function(self, name, kinds, handler, failure, ordinal)
            self.by_name[name] = function
            if ordinal is not None:
                self.by_ordinal[ordinal] = function
            return handler
        return register


COREDLL = Library("coredll.dll")
CELLCORE = Library("cellcore.dll")
WININET = Library("wininet.dll")
AYGSHELL = Library("aygshell.dll")  # Windows Mobile's shell, on the devices that have it
LIBRARIES_BY_NAME = {library.name: library for library in (COREDLL, CELLCORE, WININET, AYGSHELL)}

# Error codes, as the device's calls report them.
ERROR_SUCCESS = 0
ERROR_FILE_NOT_FOUND = 2
ERROR_PATH_NOT_FOUND = 3
ERROR_ACCESS_DENIED = 5
ERROR_INVALID_HANDLE = 6
ERROR_NOT_ENOUGH_MEMORY = 8
ERROR_SHARING_VIOLATION = 32
ERROR_NOT_SUPPORTED = 50
ERROR_FILE_EXISTS = 80
ERROR_INVALID_PARAMETER = 87
ERROR_INSUFFICIENT_BUFFER = 122
ERROR_MOD_NOT_FOUND = 126
ERROR_ALREADY_EXISTS = 183
ERROR_MORE_DATA = 234
ERROR_NOT_OWNER = 288
ERROR_MR_MID_NOT_FOUND = 317
ERROR_KEY_DELETED = 1018

"""glibc's iconv in this process, one piece at a time, so that each
rejection is seen where it happens: the oracle of the code set tests."""

import ctypes
import ctypes.util
import sys


class Iconv:
    """One glibc iconv converter, used one character at a time so that each
    rejection is seen where it happens."""

    libc = None

    def __init__(self, to_code, from_code):
        if Iconv.libc is None:
            libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
            libc.iconv_open.restype = ctypes.c_void_p
            libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
            pp = ctypes.POINTER(ctypes.c_char_p)
            sp = ctypes.POINTER(ctypes.c_size_t)
            libc.iconv.restype = ctypes.c_size_t
            libc.iconv.argtypes = [ctypes.c_void_p, pp, sp, pp, sp]
            Iconv.libc = libc
        self.cd = Iconv.libc.iconv_open(to_code.encode(), from_code.encode())
        if self.cd is None or self.cd == ctypes.c_void_p(-1).value:
            sys.exit(f"iconv_oracle: iconv cannot convert {from_code} to {to_code}")
        self.out = ctypes.create_string_buffer(32)

    def __call__(self, data):
        """The converted bytes, or None when iconv rejects any of data."""
        libc = Iconv.libc
        libc.iconv(self.cd, None, None, None, None)
        src = ctypes.c_char_p(data)
        left = ctypes.c_size_t(len(data))
        dst = ctypes.cast(self.out, ctypes.c_char_p)
        room = ctypes.c_size_t(len(self.out))
        failed = ctypes.c_size_t(-1).value
        if libc.iconv(self.cd, ctypes.byref(src), ctypes.byref(left),
                      ctypes.byref(dst), ctypes.byref(room)) == failed or left.value:
            return None
        if libc.iconv(self.cd, None, None, ctypes.byref(dst), ctypes.byref(room)) == failed:
            return None
        return self.out.raw[:len(self.out) - room.value]

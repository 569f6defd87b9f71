# SPDX-License-Identifier: BSD-3-Clause
"""The binding's ctypes declarations against include/zorvex.h: constants,
the layout of zrq_info and zrq_io, and the functions' signatures. A field out
of place would make zrq_get_info write past the structure, a wrong argument
type pass garbage; so they are read from the header itself and compared."""

import ctypes
import pathlib
import re
import subprocess

import pytest

from zorvex import _library as L

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "zorvex.h"


def header_text():
    # Comments out, so that only declarations remain.
    text = HEADER.read_text()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def test_every_constant_has_the_headers_value():
    found = dict(re.findall(r"\bZRQ_((?:E|OPT_)[A-Z_]+|OK)\s*=\s*(-?\d+)", header_text()))
    assert found, "no constants found in the header"
    for name, value in found.items():
        assert getattr(L, name) == int(value), name
    # And the binding has no code the header lacks.
    codes = {n for n in dir(L) if re.fullmatch(r"E[A-Z]+|OPT_[A-Z]+|OK", n)}
    assert codes == set(found)


# C types of the header, as ctypes names them.
C_TYPES = {
    "int": ctypes.c_int, "unsigned": ctypes.c_uint, "long": ctypes.c_long, "long long": ctypes.c_longlong,
    "size_t": ctypes.c_size_t,
    "uint32_t": ctypes.c_uint32, "uint64_t": ctypes.c_uint64, "int32_t": ctypes.c_int32,
    "double": ctypes.c_double, "float": ctypes.c_float, "char": ctypes.c_char, "unsigned char": ctypes.c_ubyte,
}


def ctypes_of(c_type):
    """The ctypes type of a structure field of this C type: pointers to data
    are untyped, except texts."""
    c_type = " ".join(c_type.replace("const", " ").split())
    if c_type.endswith("*"):
        return ctypes.c_char_p if c_type[:-1].strip() == "char" else ctypes.c_void_p
    return C_TYPES[c_type]


def struct_fields(name):
    body = re.search(r"typedef struct %s \{(.*?)\} %s;" % (name, name), header_text(), re.S).group(1)
    fields = []
    for declaration in body.split(";"):
        declaration = " ".join(declaration.split())
        if not declaration:
            continue
        pointer = re.fullmatch(r"(.+?)\(\*(\w+)\)\((.*)\)", declaration)
        if pointer:  # a function pointer
            fields.append((pointer.group(2), "function", None))
            continue
        m = re.fullmatch(r"(.+?)\s*(\**)\s*(\w+)(?:\[([^]]+)\])?", declaration)
        fields.append((m.group(3), m.group(1) + m.group(2), array_length(m.group(4)) if m.group(4) else None))
    return fields


def array_length(expression):
    """An array's length as the header writes it: a number, or a sum of
    numbers and sizes of types (the room that keeps a structure's size)."""
    sizes = {"const char *": ctypes.sizeof(ctypes.c_char_p), "int": ctypes.sizeof(ctypes.c_int)}
    text = re.sub(r"sizeof\(([^)]*)\)", lambda m: str(sizes[" ".join(m.group(1).split())]), expression)
    assert re.fullmatch(r"[\d\s+*-]+", text), expression
    return eval(text)


STRUCTURES = [("zrq_info", L.ZrqInfo), ("zrq_io", L.ZrqIo), ("zrq_error_detail", L.ZrqErrorDetail)]


@pytest.mark.parametrize("name, structure", STRUCTURES)
def test_structures_have_the_headers_fields_in_its_order(name, structure):
    fields = struct_fields(name)
    assert [f[0] for f in fields] == [f[0] for f in structure._fields_]
    for (field, c_type, count), (_, py_type) in zip(fields, structure._fields_):
        if c_type == "function":
            assert issubclass(py_type, ctypes._CFuncPtr), field
            continue
        expected = ctypes_of(c_type)
        if count is not None:
            # Tag texts are byte arrays in the binding, so that zero bytes
            # inside them are kept.
            assert issubclass(py_type, ctypes.Array) and py_type._length_ == count, field
            assert ctypes.sizeof(py_type._type_) == ctypes.sizeof(expected), field
        else:
            assert py_type == expected, field


def c_layout_program(name, fields):
    """A C program that prints the structure's size and each field's offset
    as the C compiler lays it out."""
    source = "#include <stddef.h>\n#include <stdio.h>\n#include \"zorvex.h\"\nint main(void) {\n"
    source += f'  printf("%zu\\n", sizeof({name}));\n'
    for field in fields:
        source += f'  printf("%zu\\n", offsetof({name}, {field}));\n'
    return source + "  return 0;\n}\n"


def test_structures_have_the_c_compilers_layout(tmp_path):
    if subprocess.run(["sh", "-c", "command -v cc"], capture_output=True).returncode != 0:
        pytest.skip("no C compiler to lay out the header's structures")
    for name, structure in STRUCTURES:
        names = [f[0] for f in structure._fields_]
        (tmp_path / "layout.c").write_text(c_layout_program(name, names))
        built = subprocess.run(["cc", "-I", str(HEADER.parent), "-o", str(tmp_path / "layout"),
                                str(tmp_path / "layout.c")], capture_output=True, text=True)
        assert built.returncode == 0, built.stderr
        printed = subprocess.run([str(tmp_path / "layout")], capture_output=True, text=True, check=True).stdout
        numbers = [int(x) for x in printed.split()]
        assert numbers[0] == ctypes.sizeof(structure), name
        assert numbers[1:] == [getattr(structure, n).offset for n in names], name


# Pointer parameters as the binding passes them: texts as char pointers, the
# structures and the error out-parameter typed, all other data untyped.
POINTER_TYPES = {"char": ctypes.c_char_p, "int": ctypes.POINTER(ctypes.c_int),
                 "zrq_io": ctypes.POINTER(L.ZrqIo), "zrq_info": ctypes.POINTER(L.ZrqInfo),
                 "zrq_error_detail": ctypes.POINTER(L.ZrqErrorDetail)}


def binding_type(c_type):
    """The ctypes type the binding should give a parameter or result of this C type."""
    c_type = " ".join(c_type.replace("const", " ").split())
    if c_type.endswith("*"):
        return POINTER_TYPES.get(c_type[:-1].strip(), ctypes.c_void_p)
    return None if c_type == "void" else C_TYPES[c_type]


def test_functions_have_the_headers_signatures():
    declared = {}
    for m in re.finditer(r"ZRQ_API\s+([^;]*?)\b(zrq_\w+)\s*\(([^)]*)\)\s*;", header_text()):
        args = m.group(3).strip()
        # Each parameter without its name: what stands before the last word.
        params = [] if args in ("", "void") else [re.sub(r"\w+\s*$", "", a) for a in args.split(",")]
        declared[m.group(2)] = (m.group(1), params)
    assert set(declared) == set(L._PROTOTYPES)
    for name, (result, params) in declared.items():
        restype, argtypes = L._PROTOTYPES[name]
        # A text result is a char pointer; the decoder handle is untyped.
        assert restype == binding_type(result), name
        assert argtypes == [binding_type(p) for p in params], name

#!/usr/bin/python3
"""Renders SVG files as rsvg-convert does and writes their alpha channels.

Usage: svg_alpha.py SIZE LIST OUT
LIST holds one SVG path a line. OUT receives, for each file in order,
SIZE * SIZE alpha bytes (row by row from the top) of the file rendered at
SIZE x SIZE pixels. A file that fails to render stops the script with an
error.

The files are drawn in this one process by librsvg and cairo, the libraries
rsvg-convert is made of, the way rsvg-convert -w SIZE -h SIZE draws them: the
document at its natural size (its width and height, else its viewBox),
scaled to SIZE x SIZE on a transparent image. A process of rsvg-convert per
file cost about a minute for the few hundred icons. The first and the last
file of each list are also drawn by rsvg-convert itself, and the two must
agree byte for byte.
"""
import ctypes
import io
import subprocess
import sys
from ctypes import POINTER, byref, c_char_p, c_double, c_int, c_void_p

from PIL import Image

rsvg = ctypes.CDLL("librsvg-2.so.2")
cairo = ctypes.CDLL("libcairo.so.2")
gobject = ctypes.CDLL("libgobject-2.0.so.0")


class Rectangle(ctypes.Structure):
    _fields_ = [("x", c_double), ("y", c_double), ("width", c_double), ("height", c_double)]


class Length(ctypes.Structure):
    _fields_ = [("length", c_double), ("unit", c_int)]


def declare(lib, name, restype, *argtypes):
    f = getattr(lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


new_from_file = declare(rsvg, "rsvg_handle_new_from_file", c_void_p, c_char_p, c_void_p)
size_in_pixels = declare(rsvg, "rsvg_handle_get_intrinsic_size_in_pixels", c_int, c_void_p,
                         POINTER(c_double), POINTER(c_double))
dimensions = declare(rsvg, "rsvg_handle_get_intrinsic_dimensions", None, c_void_p, POINTER(c_int),
                     POINTER(Length), POINTER(c_int), POINTER(Length), POINTER(c_int), POINTER(Rectangle))
render_document = declare(rsvg, "rsvg_handle_render_document", c_int, c_void_p, c_void_p,
                          POINTER(Rectangle), c_void_p)
surface_create = declare(cairo, "cairo_image_surface_create", c_void_p, c_int, c_int, c_int)
cairo_create = declare(cairo, "cairo_create", c_void_p, c_void_p)
cairo_scale = declare(cairo, "cairo_scale", None, c_void_p, c_double, c_double)
cairo_destroy = declare(cairo, "cairo_destroy", None, c_void_p)
surface_flush = declare(cairo, "cairo_surface_flush", None, c_void_p)
surface_destroy = declare(cairo, "cairo_surface_destroy", None, c_void_p)
surface_data = declare(cairo, "cairo_image_surface_get_data", c_void_p, c_void_p)
surface_stride = declare(cairo, "cairo_image_surface_get_stride", c_int, c_void_p)
unref = declare(gobject, "g_object_unref", None, c_void_p)

CAIRO_FORMAT_ARGB32 = 0
# ARGB32 pixels are native 32-bit words: alpha is the high byte.
ALPHA_BYTE = 3 if sys.byteorder == "little" else 0


def natural_size(handle, path):
    width, height = c_double(), c_double()
    if size_in_pixels(handle, byref(width), byref(height)):
        return width.value, height.value
    has_width, has_height, has_box = c_int(), c_int(), c_int()
    w, h, box = Length(), Length(), Rectangle()
    dimensions(handle, byref(has_width), byref(w), byref(has_height), byref(h), byref(has_box), byref(box))
    if not has_box.value or box.width <= 0 or box.height <= 0:
        raise SystemExit(f"{path}: no natural size")
    return box.width, box.height


def alpha(path, size):
    handle = new_from_file(path.encode(), None)
    if not handle:
        raise SystemExit(f"{path}: librsvg could not read it")
    surface = cr = None
    try:
        width, height = natural_size(handle, path)
        surface = surface_create(CAIRO_FORMAT_ARGB32, size, size)
        cr = cairo_create(surface)
        cairo_scale(cr, size / width, size / height)
        if not render_document(handle, cr, byref(Rectangle(0, 0, width, height)), None):
            raise SystemExit(f"{path}: librsvg could not draw it")
        surface_flush(surface)
        stride = surface_stride(surface)
        data = ctypes.string_at(surface_data(surface), stride * size)
        return b"".join(data[y * stride + ALPHA_BYTE:y * stride + 4 * size:4] for y in range(size))
    finally:
        if cr:
            cairo_destroy(cr)
        if surface:
            surface_destroy(surface)
        unref(handle)


def alpha_by_rsvg_convert(path, size):
    png = subprocess.run(
        ["/usr/bin/rsvg-convert", "-w", str(size), "-h", str(size), "-f", "png", path],
        check=True, capture_output=True).stdout
    img = Image.open(io.BytesIO(png)).convert("RGBA")
    if img.size != (size, size):
        raise SystemExit(f"{path}: rendered as {img.size}")
    return img.getchannel("A").tobytes()


def main():
    size = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    results = [alpha(p, size) for p in paths]
    for i in sorted({0, len(paths) - 1} if paths else set()):
        if alpha_by_rsvg_convert(paths[i], size) != results[i]:
            raise SystemExit(f"{paths[i]}: drawn otherwise than rsvg-convert draws it at {size}")
    with open(sys.argv[3], "wb") as out:
        for r in results:
            out.write(r)


if __name__ == "__main__":
    main()

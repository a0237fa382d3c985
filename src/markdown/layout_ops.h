#pragma once
// Makers of draw operations, shared by the layout's files.
#include <string>
#include <utility>

#include "markdown/layout.h"

namespace qm::markdown {

inline DrawOp boxOp(double x, double y, double w, double h, InkRole role) {
    DrawOp op;
    op.kind = DrawOpKind::box;
    op.x = x;
    op.y = y;
    op.w = w;
    op.h = h;
    op.role = role;
    return op;
}

// Horizontal over w when h is 0, else vertical down h.
inline DrawOp lineOp(double x, double y, double w, double h, InkRole role) {
    DrawOp op = boxOp(x, y, w, h, role);
    op.kind = DrawOpKind::line;
    return op;
}

inline DrawOp textOp(std::string text, double x, double baseline, double w, FaceKind face, double size,
                     InkRole role) {
    DrawOp op = boxOp(x, baseline, w, 0, role);
    op.kind = DrawOpKind::text;
    op.text = std::move(text);
    op.face = face;
    op.size = size;
    return op;
}

}  // namespace qm::markdown

// The thumbnail of a document's preview, as Explorer takes it.
#pragma once

#include "explorer/Handler.h"

#include "document/Preview.h"
#include "image/Image32.h"

namespace qoru {

// What Explorer is told when a document gives no usable preview, so that it
// keeps its own icon (S_OK for None):
//   HRESULT_FROM_WIN32(ERROR_BAD_FORMAT)    not a zorvik document
//   HRESULT_FROM_WIN32(ERROR_INVALID_DATA)  a zorvik document without a usable preview
//   E_OUTOFMEMORY                           a block could not be had
HRESULT ProblemResult(ifzvk::PreviewProblem problem) noexcept;

// Puts the preview, scaled by area averaging to fit within box x box pixels
// with its aspect kept (never enlarged), into a new 32-bit top-down DIB
// section, and answers S_OK; E_OUTOFMEMORY, and no bitmap, when the bitmap or
// a block cannot be had. Safe on any number of threads at once.
HRESULT MakeThumbnail(const CImage32& preview, UINT box, HBITMAP& bitmap) noexcept;

}  // namespace qoru

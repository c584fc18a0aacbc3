/* platform/pdfium/pdfium.h: the PDF rendering entry points that corvel binds at run time.
 *
 *   Library          FPDF_InitLibrary, FPDF_DestroyLibrary, FPDF_GetLastError (+ FPDF_ERR_*)
 *   Documents        FPDF_FILEACCESS, FPDF_LoadCustomDocument, FPDF_LoadMemDocument64,
 *                    FPDF_GetPageCount, FPDF_CloseDocument
 *   Pages            FPDF_LoadPage, FPDF_GetPageWidthF, FPDF_GetPageHeightF, FPDF_ClosePage
 *   Bitmaps          FPDFBitmap_CreateEx, FPDFBitmap_FillRect, FPDFBitmap_GetBuffer,
 *                    FPDFBitmap_GetWidth, FPDFBitmap_GetHeight, FPDFBitmap_GetStride,
 *                    FPDFBitmap_GetFormat, FPDFBitmap_Destroy (+ FPDFBitmap_* formats)
 *   Rendering        FPDF_RenderPageBitmap (+ FPDF_ANNOT, FPDF_REVERSE_BYTE_ORDER, ...)
 *   Threads          CorvelPdfium_CallsFromAnyThread (this library's own, not PDFium's)
 *
 * The calls keep the C interface of the PDFium library, so corvel binds this library or a
 * PDFium build installed by the user alike. Conventions of that interface:
 *   - sizes are PDF points (1/72 inch) of the page as displayed: the crop box (clipped to
 *     the media box), width and height swapped for a page rotated by 90 or 270 degrees;
 *   - bitmap pixels are 4 bytes, B, G, R, A in memory (R, G, B, A when rendered with
 *     FPDF_REVERSE_BYTE_ORDER), not premultiplied; FillRect colours are 0xAARRGGBB;
 *   - a failed call returns null (or 0) and FPDF_GetLastError tells why (per thread);
 *   - PDFium itself is safe to call from one thread at a time only, documents apart or not.
 * This implementation renders with poppler and cairo. It supports the 4-byte bitmap
 * formats (BGRx, BGRA); it keeps no interactive-form environment, so form fields show
 * through their appearance streams when annotations are drawn.
 */
#ifndef CORVEL_PLATFORM_PDFIUM_H
#define CORVEL_PLATFORM_PDFIUM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CORVEL_PDFIUM_BUILD)
#define CORVEL_PDFIUM_EXPORT __attribute__((visibility("default")))
#else
#define CORVEL_PDFIUM_EXPORT
#endif

typedef struct CorvelPdfDocument* FPDF_DOCUMENT;
typedef struct CorvelPdfPage* FPDF_PAGE;
typedef struct CorvelPdfBitmap* FPDF_BITMAP;
typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;

/* Error codes of FPDF_GetLastError. */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

/* Rendering flags. */
#define FPDF_ANNOT 0x01
#define FPDF_LCD_TEXT 0x02
#define FPDF_NO_NATIVETEXT 0x04
#define FPDF_GRAYSCALE 0x08
#define FPDF_REVERSE_BYTE_ORDER 0x10
#define FPDF_PRINTING 0x800

/* Bitmap formats. */
#define FPDFBitmap_Unknown 0
#define FPDFBitmap_Gray 1
#define FPDFBitmap_BGR 2
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4

/* A document read through a callback: m_GetBlock copies `size` bytes at `position` into
 * `buf` and returns non-zero on success. The structure must outlive the document. */
typedef struct FPDF_FILEACCESS {
  unsigned long m_FileLen;
  int (*m_GetBlock)(void* param, unsigned long position, unsigned char* buf, unsigned long size);
  void* m_Param;
} FPDF_FILEACCESS;

CORVEL_PDFIUM_EXPORT void FPDF_InitLibrary(void);
CORVEL_PDFIUM_EXPORT void FPDF_DestroyLibrary(void);
CORVEL_PDFIUM_EXPORT unsigned long FPDF_GetLastError(void);

CORVEL_PDFIUM_EXPORT FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* file, FPDF_BYTESTRING password);
/* The bytes must stay valid as long as the document is open. */
CORVEL_PDFIUM_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, FPDF_BYTESTRING password);
CORVEL_PDFIUM_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);
CORVEL_PDFIUM_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);

CORVEL_PDFIUM_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
CORVEL_PDFIUM_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
CORVEL_PDFIUM_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);
/* Pages are closed before their document. */
CORVEL_PDFIUM_EXPORT void FPDF_ClosePage(FPDF_PAGE page);

/* With first_scan null the bitmap owns a zeroed buffer and `stride` is ignored; otherwise
 * it draws into the caller's buffer of `stride` bytes a row, which must outlive it. */
CORVEL_PDFIUM_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
CORVEL_PDFIUM_EXPORT FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height,
                                                   FPDF_DWORD color);
CORVEL_PDFIUM_EXPORT void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
CORVEL_PDFIUM_EXPORT int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap);
CORVEL_PDFIUM_EXPORT int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap);
CORVEL_PDFIUM_EXPORT int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
CORVEL_PDFIUM_EXPORT int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap);
CORVEL_PDFIUM_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);

/* Renders the page into the rectangle (start_x, start_y, size_x, size_y) of the bitmap,
 * turned clockwise by rotate × 90 degrees, over what the bitmap holds. */
CORVEL_PDFIUM_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                                                int size_x, int size_y, int rotate, int flags);

/* Not in PDFium: non-zero when any call may come from any thread at any time, documents
 * shared or not (a bitmap is still drawn by one call at a time). This library takes one lock
 * of its own around poppler, which shares its font library between documents, and does the
 * pixel work of a render outside it. A caller finding no such function makes every call
 * one at a time. */
CORVEL_PDFIUM_EXPORT int CorvelPdfium_CallsFromAnyThread(void);

/* Not in PDFium: take and release the lock this library holds around poppler, for a caller
 * whose own cairo calls may free what poppler made in cairo's shared caches (its fonts). */
CORVEL_PDFIUM_EXPORT void CorvelPdfium_Lock(void);
CORVEL_PDFIUM_EXPORT void CorvelPdfium_Unlock(void);

#ifdef __cplusplus
}
#endif

#endif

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
 *   Forms            FPDF_FORMFILLINFO, FPDFDOC_InitFormFillEnvironment,
 *                    FPDFDOC_ExitFormFillEnvironment, FORM_OnAfterLoadPage,
 *                    FORM_OnBeforeClosePage, FPDF_FFLDraw, FPDF_GetFormType (+ FORMTYPE_*)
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
 *   - as in PDFium, FPDF_RenderPageBitmap draws the page and its annotations but not its
 *     form fields (widget annotations): FPDF_FFLDraw draws those, over the page, through the
 *     document's form environment.
 * This implementation renders with poppler: RGB bitmaps through cairo, CMYK ones through
 * poppler's Splash in CMYK. It supports the 4-byte formats (BGRx, BGRA) and one format of
 * its own, FPDFBitmap_CMYKA, which PDFium builds refuse (FPDFBitmap_CreateEx gives null).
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
typedef const unsigned short* FPDF_WIDESTRING;
typedef struct CorvelPdfForm* FPDF_FORMHANDLE;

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
/* Not in PDFium: 5 bytes a pixel, C, M, Y, K and alpha (straight), 0 = no ink. The page's
 * DeviceCMYK colours land as they are written; other colours are separated by poppler (into
 * the document's output intent when it has one, RGB taken as sRGB). FillRect takes its
 * colour as 0xAARRGGBB here too: white is no ink. */
#define FPDFBitmap_CMYKA 0x4C01

/* Form types of FPDF_GetFormType. */
#define FORMTYPE_NONE 0
#define FORMTYPE_ACRO_FORM 1
#define FORMTYPE_XFA_FULL 2
#define FORMTYPE_XFA_FOREGROUND 3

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

/* The form environment's callbacks, laid out as PDFium's version 1. A renderer that only
 * draws leaves them all null; this library calls none of them. The structure must outlive
 * the environment. */
typedef struct FPDF_SYSTEMTIME {
  unsigned short wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
} FPDF_SYSTEMTIME;
typedef void (*TimerCallback)(int idEvent);
typedef struct _FPDF_FORMFILLINFO {
  int version;
  void (*Release)(struct _FPDF_FORMFILLINFO* pThis);
  void (*FFI_Invalidate)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top, double right,
                         double bottom);
  void (*FFI_OutputSelectedRect)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top,
                                 double right, double bottom);
  void (*FFI_SetCursor)(struct _FPDF_FORMFILLINFO* pThis, int nCursorType);
  int (*FFI_SetTimer)(struct _FPDF_FORMFILLINFO* pThis, int uElapse, TimerCallback lpTimerFunc);
  void (*FFI_KillTimer)(struct _FPDF_FORMFILLINFO* pThis, int nTimerID);
  FPDF_SYSTEMTIME (*FFI_GetLocalTime)(struct _FPDF_FORMFILLINFO* pThis);
  void (*FFI_OnChange)(struct _FPDF_FORMFILLINFO* pThis);
  FPDF_PAGE (*FFI_GetPage)(struct _FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int nPageIndex);
  FPDF_PAGE (*FFI_GetCurrentPage)(struct _FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
  int (*FFI_GetRotation)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page);
  void (*FFI_ExecuteNamedAction)(struct _FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING namedAction);
  void (*FFI_SetTextFieldFocus)(struct _FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING value, FPDF_DWORD valueLen,
                                FPDF_BOOL is_focus);
  void (*FFI_DoURIAction)(struct _FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING bsURI);
  void (*FFI_DoGoToAction)(struct _FPDF_FORMFILLINFO* pThis, int nPageIndex, int zoomMode, float* fPosArray,
                           int sizeofArray);
  void* m_pJsPlatform; /* IPDF_JSPLATFORM*, none here */
} FPDF_FORMFILLINFO;

/* Null when formInfo is null or its version isn't 1 (or 2). Exited before the document closes. */
CORVEL_PDFIUM_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document,
                                                                     FPDF_FORMFILLINFO* formInfo);
CORVEL_PDFIUM_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE hHandle);
CORVEL_PDFIUM_EXPORT void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
CORVEL_PDFIUM_EXPORT void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
/* FORMTYPE_ACRO_FORM for a document whose catalog has an interactive form, else FORMTYPE_NONE. */
CORVEL_PDFIUM_EXPORT int FPDF_GetFormType(FPDF_DOCUMENT document);
/* Draws the page's form fields (from their appearance streams, made where the form asks for
 * them) over what the bitmap holds, with the geometry and flags of FPDF_RenderPageBitmap. */
CORVEL_PDFIUM_EXPORT void FPDF_FFLDraw(FPDF_FORMHANDLE hHandle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x,
                                       int start_y, int size_x, int size_y, int rotate, int flags);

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

// core/input/webp.cpp: WebP through libwebp (first frame of an animation), as 8-bit RGBA,
// with the ICCP chunk read through libwebpdemux.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

// The text becomes the tail of the message built in fail(). The default branch also takes
// VP8_STATUS_OK, which callers rule out before they get here.
const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
    default:
      return "unknown error";
  }
}

[[noreturn]] void fail(VP8StatusCode status) {
  throw vask_base::Error::format("WebP decoding failed: {}", status_text(status));
}

// A container that can't be parsed, a missing ICCP chunk and an empty one all give nullopt, so a
// profile problem alone doesn't stop the image from decoding.
std::optional<std::vector<uint8_t>> icc_of(Bytes data) {
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&whole), WebPDemuxDelete);
  if (!demux) return std::nullopt;
  WebPChunkIterator chunk;
  if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) return std::nullopt;
  // The iterator only points at the chunk's bytes, so they are copied out before it is released
  // and the demuxer goes away.
  std::vector<uint8_t> out(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  WebPDemuxReleaseChunkIterator(&chunk);
  if (out.empty()) return std::nullopt;
  return out;
}

// Fills `art` with the fully composed canvas, so a first frame smaller than the canvas still gives
// an image of canvas size.
void first_frame(Bytes data, Artwork& art, Budget& budget) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) throw vask_base::Error("WebP decoding failed: version mismatch");
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData whole{data.data(), data.size()};
  std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> dec(WebPAnimDecoderNew(&whole, &options),
                                                                          WebPAnimDecoderDelete);
  // The constructor reports failure only as null, with no status code to pass to fail(), hence the
  // fixed text.
  if (!dec) throw vask_base::Error("WebP decoding failed: bitstream error");
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(dec.get(), &info)) fail(VP8_STATUS_BITSTREAM_ERROR);
  // The decoder keeps a canvas of its own besides ours.
  budget.take("the WebP animation canvas", pixel_bytes(info.canvas_width, info.canvas_height, 4));
  budget.take("the WebP image", pixel_bytes(info.canvas_width, info.canvas_height, 4));
  uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp)) fail(VP8_STATUS_BITSTREAM_ERROR);
  art.width = info.canvas_width;
  art.height = info.canvas_height;
  // `frame` points into memory owned by `dec`, which is deleted on return, so the pixels must be
  // copied here.
  art.pixels.assign(frame, frame + pixel_bytes(info.canvas_width, info.canvas_height, 4));
}

}  // namespace

Artwork decode_webp(Bytes data, Budget& budget) {
  // Only the headers are parsed at this point, which gives the dimensions before any pixel memory
  // is reserved.
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
  if (status != VP8_STATUS_OK) fail(status);
  Artwork art;
  art.icc_profile = icc_of(data);
  // WebPDecode doesn't handle animated files, so they go through the animation decoder and return
  // early. Both paths yield MODE_RGBA, with alpha not premultiplied.
  if (features.has_animation) {
    first_frame(data, art, budget);
    return art;
  }
  // Keeps the unsigned casts below meaningful: a width of -1 would otherwise turn into a huge
  // size.
  if (features.width <= 0 || features.height <= 0) fail(VP8_STATUS_BITSTREAM_ERROR);
  const uint64_t bytes = pixel_bytes(static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), 4);
  // Charged before the resize, so a refusal by throwing comes before the allocation.
  budget.take("the WebP image", bytes);
  art.width = static_cast<uint32_t>(features.width);
  art.height = static_cast<uint32_t>(features.height);
  art.pixels.resize(bytes);
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) throw vask_base::Error("WebP decoding failed: version mismatch");
  config.output.colorspace = MODE_RGBA;
  // libwebp writes straight into art.pixels, so the vector must not be resized until WebPDecode
  // returns.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = art.pixels.data();
  // Rows are packed without padding: a width of 100 gives a stride of 400 bytes.
  config.output.u.RGBA.stride = features.width * 4;
  config.output.u.RGBA.size = bytes;
  const VP8StatusCode decoded = WebPDecode(data.data(), data.size(), &config);
  // Runs before the status check so that failure releases the buffer too. External memory isn't
  // freed by it, so art.pixels stays intact.
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) fail(decoded);
  return art;
}

}  // namespace corvel_core::input::internal

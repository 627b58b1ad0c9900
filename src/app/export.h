// Video export: the show (or one scene) rendered headless straight into
// ffmpeg, then its soundtrack, made from the run's recorded audio calls,
// muxed in. The file's extension picks the format: .mp4 (H.264 and AAC),
// .webm (VP9 and Opus) or .gif (no sound, its palette made for the clip).
#pragma once

#include "app/options.h"

// The exit status: 0 once the file is written; 1 when ffmpeg is missing or
// fails, the file cannot be written or the render fails (each said in one
// line on standard error); 2 for a format it cannot write, sizes it cannot
// render, or what the playlist refuses. Only the finished file is left: the
// passes write hidden files beside it, removed on every way out.
int ExportVideo(const Options& opt);

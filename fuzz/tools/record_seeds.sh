#!/bin/sh
# Seeds of the record fuzz targets, made in the fuzz build: 1-s clips by the
# host's ffmpeg (64x48 test pattern, 25 fps, GOP 50, no B-frames), cut and
# stored by record_seeds for the QFL, AVI and NAL targets; the MP4 target
# takes ffmpeg's own files (moov last, moov first, H.265 video only).
#   record_seeds.sh RECORD_SEEDS_TOOL CORPUS_DIR
set -eu
tool=$1 out=$2
clips=$out/clips
mkdir -p "$clips" "$out/fuzz_mp4_demux"
src="-f lavfi -i testsrc=size=64x48:rate=25"
tone="-f lavfi -i sine=frequency=440:sample_rate=16000"
ff() { ffmpeg -nostdin -y -loglevel error "$@"; }
ff $src -t 1 -pix_fmt yuv420p -c:v libx264 -g 50 -bf 0 -bsf:v h264_metadata=aud=insert -f h264 "$clips/clip.h264"
ff $src -t 1 -pix_fmt yuv420p -c:v libx265 -x265-params log-level=none -g 50 -bf 0 \
   -bsf:v hevc_metadata=aud=insert -f hevc "$clips/clip.h265"
"$tool" "$clips/clip.h264" "$clips/clip.h265" "$out"
ff $src $tone -t 1 -pix_fmt yuv420p -c:v libx264 -g 50 -bf 0 -c:a aac "$out/fuzz_mp4_demux/clip_1s.mp4"
ff $src $tone -t 1 -pix_fmt yuv420p -c:v libx264 -profile:v baseline -g 50 -c:a aac -movflags +faststart \
   "$out/fuzz_mp4_demux/clip_1s_faststart.mp4"
ff $src -t 1 -pix_fmt yuv420p -c:v libx265 -x265-params log-level=none -g 50 -bf 0 -tag:v hvc1 \
   "$out/fuzz_mp4_demux/clip_1s_h265.mp4"
rm -rf "$clips"

#!/bin/sh
# Writes small seed corpora for the fuzz targets into $1 (default: ./seeds).
# Needs the ffmpeg program on PATH; the catalog seeds come from data/Profile.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
profile="$here/../data/Profile"
out=${1:-seeds}
mkdir -p "$out/probe" "$out/catalog" "$out/options"

# Media: a few containers and codecs, each well under 64 KiB.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
v="-f lavfi -i testsrc=size=64x48:rate=10:duration=0.5"
a="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"
ff $v $a -c:v libx264 -preset ultrafast -c:a aac -b:a 16k "$out/probe/h264_aac.mp4"
ff $v $a -c:v mpeg4 -c:a mp2 "$out/probe/mpeg4_mp2.avi"
ff $v $a -c:v libvpx -b:v 50k -c:a libvorbis "$out/probe/vp8_vorbis.webm"
ff $v $a -c:v mpeg2video -c:a ac3 -f mpegts "$out/probe/mpeg2_ac3.ts"
ff $v -c:v mjpeg -metadata title=seed "$out/probe/mjpeg.mkv"
ff $v -c:v flv1 "$out/probe/flv1.flv"
ff $v -frames:v 1 "$out/probe/still.png"
ff $v -c:v wmv2 "$out/probe/wmv2.wmv"
ff $v -c:v gif "$out/probe/anim.gif"
ff $v -pix_fmt yuv420p "$out/probe/raw.y4m"
ff $v -c:v libtheora "$out/probe/theora.ogv"
ff $v -c:v libx264 -preset ultrafast -f h264 "$out/probe/annexb.h264"
ff $v -c:v mpeg1video -r 25 -f mpeg "$out/probe/ps.mpg"
ff $v $a -c:v mpeg2video -r 25 -c:a mp2 -map 0 -map 1 -map 0 -program title=one:st=0:st=1 \
   -program title=two:st=2 -f mpegts "$out/probe/programs.ts"
printf '1\n00:00:00,000 --> 00:00:00,400\nseed\n' > "$out/srt.tmp"
ff $v -i "$out/srt.tmp" -map 0 -map 1 -c:v mpeg4 -c:s srt -metadata:s:s:0 language=eng \
   -metadata album=a -metadata genre=g -metadata date=2001 -metadata track=3 "$out/probe/subs.mkv"
rm -f "$out/srt.tmp"
ff $a -c:a libmp3lame -b:a 16k -metadata artist=seed "$out/probe/audio.mp3"
ff $a -c:a pcm_s16le "$out/probe/audio.wav"
ff $a -c:a flac "$out/probe/audio.flac"

# Catalogs: general.xml, a profile and its codec files joined by "----" lines,
# with the hrefs pointed at the names the target writes.
n=0
for p in "$profile"/profile/*.xml; do
    vh=$(sed -n 's/.*href="\(video\/[^"]*\)".*/\1/p' "$p" | head -n 1)
    ah=$(sed -n 's/.*href="\(audio\/[^"]*\)".*/\1/p' "$p" | head -n 1)
    [ -n "$vh" ] && [ -n "$ah" ] || continue
    n=$((n + 1))
    [ $n -le 8 ] || break
    {
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<profiles><name>seed</name><catalog>'
        printf '<category name="c" icon="0" viewname="seed"><profile href="profile/p.xml"/>'
        printf '</category></catalog></profiles>\n----\n'
        sed -e "s#href=\"video/[^\"]*\"#href=\"video/v.xml\"#g" \
            -e "s#href=\"audio/[^\"]*\"#href=\"audio/a.xml\"#g" "$p"
        printf '\n----\n'
        cat "$profile/$vh"
        printf '\n----\n'
        cat "$profile/$ah"
    } > "$out/catalog/seed_$n.txt"
done
cp "$profile/general.xml" "$out/catalog/general_only.txt"

# Option text: the first byte says whether codec and size lines count.
opt() { name=$1; shift; printf '\001%s' "$*" > "$out/options/$name"; }
opt bitrates 'b=1000k
ab=128k
vb=2M'
opt sizes 's=640x480
aspect=16:9
r=29.97
pix_fmt=yuv420p'
opt codecs 'vcodec=libx264
acodec=aac
ar=44100
ac=2
sample_fmt=s16'
opt times 'ss=00:00:01.5
t=10
itsoffset=-2
timestamp=2020-01-01 12:00:00'
opt maps 'map=0:0
map=0.1:0
map_meta_data=0:0
itsscale=0:1.5
streamid=0:33'
opt crlf 'qscale=4<CRLF>pass=1<CRLF>metadata=title=x<CRLF>target=pal-dvd'
opt matrices 'intra_matrix=8,16,19,22,26,27,29,34
inter_matrix=16,16,16,16'
opt filters 'absf=aac_adtstoasc
vbsf=h264_mp4toannexb
crop=10
croptop=8
padtop=8'
opt presets 'vpre=medium
fpre=none
loglevel=error
fs=1000000'
echo "seeds written to $out"

#!/usr/bin/env python3
"""Checks a release folder made by scripts/release.sh with RELEASE_SECONDS.

Usage: check_release.py DIST VERSION SECONDS EPOCH WINDOWS_BUILD WEB_FOLDER XMTOOL REFERENCE

Every file is there and nothing else, each dated from the commit; SHA256SUMS
is right; the Windows zip
holds the very intro.exe and intro_unpacked.exe of WINDOWS_BUILD and an .nfo
in plain ASCII within 80 columns, with the date, credits, greetings and the
Linux intro's glibc; the web zip holds every file of WEB_FOLDER; the Linux
archive holds a program that starts, a README naming the packages of every
library it links and its glibc, fixed owners and the commit's time.

The soundtrack is FLAC, tagged, equal sample by sample to `xmtool render`
until the fade and then fading in a straight line to silence over the last
2 s (or half the span). The video is H.264 at 1920 x 1080 and 60 frames per
second for SECONDS, tagged BT.709 in limited range; before the fade its
frames stay within SSIM 0.98 of REFERENCE (capture's lossless PNG frames of
the same span) and their colours within a level of it, and it ends dark.
For players and video sites: High profile at level 4.2 or lower, closed GOPs
of 30 frames with 2 B-frames, both tracks starting at 0 with no edit list.
Its sound is AAC-LC at 48 kHz that correlates with the soundtrack over the
whole span and ends silent. The screenshot is REFERENCE's frame SHOT_FRAME,
pixel for pixel.

The sound is AAC, so it cannot equal the soundtrack sample by sample: taken
back to the soundtrack's rate it must correlate at 0.999 or better overall
and 0.995 in every half second that is not near silence, without any shift.
Its first 1,024 frames at 48 kHz are the encoder's priming, which a player
without an edit list plays: they are left out of the comparison.
"""
import array
import hashlib
import json
import math
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import wave
import zipfile

FADE_SECONDS = 2
SSIM_FLOOR = 0.98
SOUND_RATE = 48000
AAC_PRIMING = 1024  # frames at SOUND_RATE
SHOT_FRAME = 150  # or the last frame before a shorter video's fade
failures = []


def check(condition, message):
    print(("release: ok   " if condition else "release: FAIL ") + message)
    if not condition:
        failures.append(message)
    return condition


def grouped(number):
    return f"{number:,}"


def check_sums(dist, names):
    lines = open(os.path.join(dist, "SHA256SUMS")).read().splitlines()
    sums = {}
    for line in lines:
        match = re.fullmatch(r"([0-9a-f]{64})  (\S+)", line)
        if match:
            sums[match.group(2)] = match.group(1)
    check(len(lines) == len(names) and sorted(sums) == sorted(names),
          f"SHA256SUMS names the {len(names)} files, one a line")
    for name in names:
        digest = hashlib.sha256(open(os.path.join(dist, name), "rb").read()).hexdigest()
        check(sums.get(name) == digest, f"SHA256SUMS has the hash of {name}")


def newest_glibc(program):
    """The newest GLIBC_x.y among the versions of the symbols the program takes."""
    table = subprocess.run(["objdump", "-T", program], capture_output=True, text=True).stdout
    versions = {tuple(int(part) for part in version.split(".")) for version in re.findall(r"GLIBC_([0-9.]+)\b", table)}
    return ".".join(str(part) for part in max(versions)) if versions else None


def section(text, title):
    """The lines under an .nfo heading, up to the next rule."""
    match = re.search(rf"^  {title}\n -+\n(.*?)(?:\n -{{10,}}\n|\Z)", text, re.S | re.M)
    return match.group(1) if match else ""


def check_nfo(text, version, exe_bytes, date, glibc):
    check(all(c == "\r\n" for c in re.findall(r"\r?\n", text)) and text.endswith("\r\n"),
          "dulm.nfo: CRLF line ends (for Windows viewers)")
    lines = text.split("\r\n")[:-1]
    check(all(re.fullmatch(r"[ -~]*", line) for line in lines), "dulm.nfo: plain printable ASCII")
    widest = max(len(line) for line in lines)
    check(widest <= 80, f"dulm.nfo: at most 80 columns (widest {widest})")
    text = text.replace("\r\n", "\n")
    for needed in ["Dulm // Wendrago k-trimbo*", f"release {version} of {date}",
                   f"intro.exe            {grouped(exe_bytes)}", '"FullScreen?"', "SHA256SUMS",
                   "apt install libsdl2-2.0-0", f"glibc {glibc} or newer", f"dulm-{version}-soundtrack.flac",
                   "Copyright (c) 2000, 2001 by Dmitry Bolkhovityanov."]:
        check(needed in text, f"dulm.nfo says {needed!r}")
    credits = " ".join(section(text, "CREDITS").split())
    for needed in ["Code Wendrago k-trimbo*", "Music Wendrago k-trimbo*: \"k-trimbo\"",
                   "Graphics Wendrago k-trimbo*", "Font Dmitry Bolkhovityanov"]:
        check(needed in credits, f"dulm.nfo credits {needed!r}")
    greetings = " ".join(section(text, "GREETINGS").split())
    for needed in ["Saludos a todos los grupos de la escena,", "Saludos especiales para los amigos del barrio,",
                   "Un abrazo grande a quienes nos ayudaron a probar esto"]:
        check(needed in greetings, f"dulm.nfo greets as the scroller does: {needed!r}")


def check_windows(path, version, windows_build, date, glibc):
    with zipfile.ZipFile(path) as archive:
        names = archive.namelist()
        check(names == ["dulm.nfo", "intro.exe", "intro_unpacked.exe"],
              f"the Windows zip holds dulm.nfo, intro.exe, intro_unpacked.exe ({names})")
        for name in ["intro.exe", "intro_unpacked.exe"]:
            built = open(os.path.join(windows_build, "shell", name), "rb").read()
            check(name in names and archive.read(name) == built, f"the zip's {name} is the one the build made")
        if "dulm.nfo" in names:
            exe_bytes = os.path.getsize(os.path.join(windows_build, "shell", "intro.exe"))
            check_nfo(archive.read("dulm.nfo").decode("latin-1"), version, exe_bytes, date, glibc)


def check_web(path, web_folder):
    files = sorted(os.path.relpath(os.path.join(top, name), web_folder)
                   for top, _, names in os.walk(web_folder) for name in names)
    with zipfile.ZipFile(path) as archive:
        names = sorted(archive.namelist())
        check(names == files, f"the web zip holds every file of the page ({names})")
        same = all(archive.read(name) == open(os.path.join(web_folder, name), "rb").read() for name in files
                   if name in names)
        check(same, "the web zip's files are the page's")


def check_linux(path, version, epoch):
    """Checks the archive; returns the newest glibc its program needs."""
    top = f"dulm-{version}-linux"
    with tarfile.open(path) as archive:
        members = archive.getmembers()
        names = sorted(member.name for member in members)
        check(names == [top, f"{top}/README", f"{top}/dulm.nfo", f"{top}/intro"],
              f"the Linux archive holds {top}/ with README, dulm.nfo and intro ({names})")
        check(all(m.uid == 0 and m.gid == 0 and m.uname == "" and m.mtime == epoch for m in members),
              "the Linux archive's owners are 0 and its times the commit's")
        with tempfile.TemporaryDirectory() as folder:
            # Python's extraction filter where it has one (3.12 warns without it).
            if hasattr(tarfile, "data_filter"):
                archive.extractall(folder, filter="data")
            else:
                archive.extractall(folder)
            program = os.path.join(folder, top, "intro")
            readme = open(os.path.join(folder, top, "README")).read()
            help_run = subprocess.run([program, "--help"], capture_output=True, text=True)
            check(help_run.returncode == 0 and "--fullscreen" in help_run.stdout, "the Linux intro runs (--help)")
            needed = re.findall(r"NEEDED.*\[(.+)\]", subprocess.run(["readelf", "-d", program], capture_output=True,
                                                                   text=True).stdout)
            listed = set(re.search(r"apt install ([^\n]+)", readme).group(1).split())
            for library in needed:
                owner = subprocess.run(["dpkg", "-S", f"*/{library}"], capture_output=True, text=True).stdout
                packages = {line.split(":")[0] for line in owner.splitlines()}
                check(packages & (listed | {"libc6"}), f"the README names the package of {library} ({packages})")
            glibc = newest_glibc(program)
            check(glibc is not None and f"glibc {glibc} or newer" in " ".join(readme.split()),
                  f"the README says the glibc the program needs ({glibc}, from its symbol versions)")
            return glibc


def probe(path, entries):
    run = subprocess.run(["ffprobe", "-v", "error", "-show_entries", entries, "-of", "json", path],
                         capture_output=True, text=True)
    return json.loads(run.stdout) if run.returncode == 0 else {}


def decode_sound(path, rate=None):
    """The first sound stream of a file, as 16-bit stereo samples (at rate, when given)."""
    resample = ["-ar", str(rate)] if rate else []
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-acodec",
                          "pcm_s16le", "-ac", "2", *resample, "-"], capture_output=True)
    return array.array("h", run.stdout)


def correlation(x, y, start, end):
    sxy = sxx = syy = 0.0
    for i in range(start, end):
        sxy += x[i] * y[i]
        sxx += x[i] * x[i]
        syy += y[i] * y[i]
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def rms(samples):
    return math.sqrt(sum(v * v for v in samples) / len(samples)) if samples else 0.0


def check_soundtrack(path, reference, rate, fade_start, fade_frames):
    """The soundtrack against the render; returns its samples."""
    info = probe(path, "stream=codec_name,sample_rate,channels,bits_per_raw_sample:format_tags")
    stream = (info.get("streams") or [{}])[0]
    tags = {key.upper(): value for key, value in info.get("format", {}).get("tags", {}).items()}
    check((stream.get("codec_name"), stream.get("sample_rate"), stream.get("channels"),
           stream.get("bits_per_raw_sample")) == ("flac", str(rate), 2, "16"),
          f"the soundtrack is 16-bit stereo FLAC at {rate} Hz ({stream})")
    check(tags.get("TITLE") == "k-trimbo" and tags.get("ARTIST") == "Wendrago k-trimbo*" and
          re.fullmatch(r"\d{4}-\d\d-\d\d", tags.get("DATE", "")) is not None,
          f"the soundtrack is tagged with title, artist and date ({tags})")
    heard = decode_sound(path)
    end = 2 * (fade_start + fade_frames)
    if not check(len(heard) == end and len(reference) >= end,
                 f"the soundtrack lasts the pass and the fade ({len(heard) // 2} frames for "
                 f"{fade_start + fade_frames})"):
        return heard
    check(heard[:2 * fade_start] == reference[:2 * fade_start],
          f"the soundtrack equals xmtool render sample by sample until the fade ({fade_start} frames)")
    # Over the fade, each tenth of a second is the render at the gain of a
    # straight line from 1 to 0.
    worst = 0.0
    step = rate // 10
    for first in range(0, fade_frames - step + 1, step):
        low, high = 2 * (fade_start + first), 2 * (fade_start + first + step)
        level = rms(reference[low:high])
        if level > 30:
            gain = 1 - (first + step / 2) / fade_frames
            worst = max(worst, abs(rms(heard[low:high]) / level - gain))
    check(worst < 0.01, f"over the fade the soundtrack falls in a straight line to silence (off by {worst:.4f})")
    tail = heard[-2 * (rate // 100):]
    check(max(abs(v) for v in tail) < 330, "the soundtrack's last 10 ms are silent (below -40 dBFS)")
    return heard


def decoded_frame(path, frame, filters, size):
    """One frame, decoded through filters to raw bytes; None unless it has size bytes."""
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-vf", f"select=eq(n\\,{frame}),{filters}",
                          "-frames:v", "1", "-f", "rawvideo", "-"], capture_output=True)
    data = run.stdout
    if len(data) != size:
        return None
    return data


def check_video(video, soundtrack, rate, seconds, fade_start, reference):
    info = probe(video, "stream=codec_name,codec_type,width,height,r_frame_rate,pix_fmt,color_range,color_space,"
                        "color_transfer,color_primaries,sample_rate,channels,bit_rate,profile,level,start_time:format=duration")
    streams = {s["codec_type"]: s for s in info.get("streams", [])}
    picture, sound = streams.get("video", {}), streams.get("audio", {})
    check((picture.get("codec_name"), picture.get("width"), picture.get("height"), picture.get("pix_fmt")) ==
          ("h264", 1920, 1080, "yuv420p"),
          f"the video is H.264 4:2:0 at 1920 x 1080 ({picture.get('codec_name')}, {picture.get('pix_fmt')}, "
          f"{picture.get('width')} x {picture.get('height')})")
    colour = [picture.get(key) for key in ("color_primaries", "color_transfer", "color_space", "color_range")]
    check(colour == ["bt709", "bt709", "bt709", "tv"], f"the video is tagged BT.709 in limited range ({colour})")
    frames = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", video], capture_output=True, text=True)
    check(picture.get("r_frame_rate") == "60/1" and frames.stdout.strip() == str(seconds * 60),
          f"the video has {seconds * 60} frames at 60 per second ({frames.stdout.strip()} at "
          f"{picture.get('r_frame_rate')})")
    check((sound.get("codec_name"), sound.get("profile"), sound.get("sample_rate"), sound.get("channels")) ==
          ("aac", "LC", str(SOUND_RATE), 2),
          f"the sound is AAC-LC, {grouped(SOUND_RATE)} Hz stereo ({sound.get('profile')}, {sound.get('sample_rate')})")
    check_delivery(video, picture, sound, seconds)
    duration = float(info.get("format", {}).get("duration", 0))
    check(abs(duration - seconds) < 0.02, f"the video lasts {seconds} s ({duration})")
    check_picture(video, seconds, fade_start / rate, reference)

    # The soundtrack, with silence after it to the video's end.
    expected = soundtrack + array.array("h", bytes(2 * max(0, seconds * rate * 2 - len(soundtrack))))
    heard = decode_sound(video, rate)
    samples = len(expected)
    # The AAC decoder hands over whole packets of 1,024 frames: the span, then padding.
    if not check(samples <= len(heard) < samples + 2048 * 2,
                 f"the video's sound covers the span ({len(heard) // 2} frames for {samples // 2})"):
        return
    primed = 2 * math.ceil(AAC_PRIMING * rate / SOUND_RATE)
    overall = correlation(heard, expected, primed, samples)
    check(overall >= 0.999, f"the video's sound correlates with the soundtrack at {overall:.5f} (at least 0.999)")
    block = rate  # half a second of stereo samples
    worst = 1.0
    for start in range(primed, samples - block + 1, block):
        if rms(expected[start:start + block]) > 30:  # about -60 dBFS: below it the correlation says nothing
            worst = min(worst, correlation(heard, expected, start, start + block))
    check(worst >= 0.995, f"and at {worst:.5f} in its worst half second (at least 0.995)")
    tail = heard[samples - 2 * (rate // 100):samples]
    check(max(abs(v) for v in tail) < 330, "the video's last 10 ms of sound are silent (below -40 dBFS)")


def boxes(data, start, end, path=""):
    """The paths of an MP4's boxes (moov/trak/edts/elst, ...), down through the containers."""
    found = []
    while start + 8 <= end:
        size, kind = int.from_bytes(data[start:start + 4], "big"), data[start + 4:start + 8].decode("latin-1")
        header = 8
        if size == 1:
            size, header = int.from_bytes(data[start + 8:start + 16], "big"), 16
        elif size == 0:
            size = end - start
        if size < header:
            break
        found.append(path + kind)
        if kind in ("moov", "trak", "edts", "mdia", "minf", "stbl"):
            found += boxes(data, start + header, start + size, path + kind + "/")
        start += size
    return found


def check_delivery(video, picture, sound, seconds):
    """What players and video sites ask of the file: level, GOPs, B-frames, no edit lists."""
    check(picture.get("profile") == "High" and 0 < int(picture.get("level", 0)) <= 42,
          f"the video is H.264 High at level 4.2 or lower ({picture.get('profile')}, level {picture.get('level')})")
    data = open(video, "rb").read()
    found = boxes(data, 0, len(data))
    check(not [box for box in found if box.endswith(("edts", "elst"))] and found.count("moov/trak") == 2,
          "the video's two tracks have no edit lists")
    check(found.index("moov") < found.index("mdat"), "the video starts with its index (faststart)")
    check(float(picture.get("start_time", 1)) == 0 and float(sound.get("start_time", 1)) == 0,
          f"picture and sound both start at 0 ({picture.get('start_time')}, {sound.get('start_time')})")
    # x264's settings as it wrote them into the stream.
    settings = re.search(rb"x264 - core .*? options: ([^\0]*)", data)
    options = dict(option.split("=", 1) for option in settings.group(1).decode().split() if "=" in option) \
        if settings else {}
    check(options.get("bframes") == "2" and options.get("open_gop") == "0" and options.get("keyint") == "30",
          f"x264 made closed GOPs of 30 frames with 2 B-frames (bframes {options.get('bframes')}, "
          f"open_gop {options.get('open_gop')}, keyint {options.get('keyint')})")
    run = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=key_frame,pict_type",
                          "-of", "csv=p=0", video], capture_output=True, text=True)
    kinds = [line.split(",") for line in run.stdout.split()]
    keys = [index for index, kind in enumerate(kinds) if kind[0] == "1"]
    check(keys == list(range(0, seconds * 60, 30)) and all(kinds[index][1] == "I" for index in keys),
          f"a key frame every 30 frames, each an I frame ({keys[:6]}...)")
    runs, count = [], 0
    for kind in kinds:
        count = count + 1 if kind[1] == "B" else 0
        runs.append(count)
    check(max(runs, default=0) <= 2, f"at most 2 B-frames in a row ({max(runs, default=0)})")


def check_screenshot(path, seconds, fade_start, rate, reference):
    """The screenshot: the lossless frame of capture at SHOT_FRAME, as the release chose it."""
    shot = min(SHOT_FRAME, fade_start * 60 // rate - 1)
    info = probe(path, "stream=codec_name,width,height")
    stream = (info.get("streams") or [{}])[0]
    check((stream.get("codec_name"), stream.get("width"), stream.get("height")) == ("png", 1920, 1080),
          f"the screenshot is a 1920 x 1080 PNG ({stream})")
    size = 1920 * 1080 * 3
    taken = decoded_frame(path, 0, "format=rgb24", size)
    drawn = decoded_frame(os.path.join(reference, "frame_%05d.png") % shot, 0, "format=rgb24", size)
    check(taken is not None and taken == drawn, f"the screenshot is capture's frame {shot} ({shot / 60:g} s), "
                                                "pixel for pixel")


def check_picture(video, seconds, fade_at, reference):
    """Against capture's lossless frames: SSIM before the fade, colour, and a dark end."""
    unfaded = int(fade_at * 60)  # frames wholly before the fade
    pattern = os.path.join(reference, "frame_%05d.png")
    # The reference as the encoder was given it: BT.709, limited range, 4:2:0.
    run = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-framerate", "60", "-i", pattern, "-lavfi",
                          f"[0:v]trim=end_frame={unfaded},format=yuv420p[heard];"
                          f"[1:v]trim=end_frame={unfaded},scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"
                          "[drawn];[heard][drawn]ssim=stats_file=-", "-f", "null", "-"],
                         capture_output=True, text=True)
    scores = [float(value) for value in re.findall(r"\bAll:([0-9.]+)", run.stdout)]
    check(len(scores) == unfaded and min(scores, default=0) >= SSIM_FLOOR,
          f"the video's {unfaded} frames before the fade are within SSIM {SSIM_FLOOR} of capture's lossless frames "
          f"(lowest {min(scores, default=0):.4f}, mean {sum(scores) / max(1, len(scores)):.4f})")
    # A player that takes the tags turns the last unfaded frame back into the
    # colours capture drew: each channel's mean within a level (decoded as
    # BT.601, the same frame is 2.7 levels off).
    last = unfaded - 1
    size = 1920 * 1080 * 3
    shown = decoded_frame(video, last, "scale=in_color_matrix=bt709:in_range=tv,format=rgb24", size)
    drawn = decoded_frame(pattern % last, 0, "format=rgb24", size)
    if check(shown is not None and drawn is not None, f"frame {last} decodes to RGB"):
        means = [(sum(data[channel::3]) / (size // 3)) for data in (shown, drawn) for channel in range(3)]
        off = max(abs(means[channel] - means[3 + channel]) for channel in range(3))
        check(off <= 1 and max(means[3:]) >= 8,
              f"frame {last}'s colours are capture's (mean RGB {[round(m, 1) for m in means[:3]]} against "
              f"{[round(m, 1) for m in means[3:]]})")
    # The last frames: black in limited range is luma 16.
    end = seconds * 60
    for frame in (end - 2, end - 1):
        luma = decoded_frame(video, frame, "extractplanes=y", 1920 * 1080)
        mean = sum(luma) / len(luma) if luma else 255
        check(mean <= 17, f"frame {frame} of {end} is dark (mean luma {mean:.2f}, black is 16)")


def main():
    dist, version, seconds, epoch, windows_build, web_folder, xmtool, reference = sys.argv[1:9]
    seconds, epoch = int(seconds), int(epoch)
    date = time.strftime("%Y-%m-%d", time.gmtime(epoch))
    name = f"dulm-{version}"
    artefacts = [f"{name}-windows.zip", f"{name}-web.zip", f"{name}-1080p60.mp4", f"{name}-soundtrack.flac",
                 f"{name}-linux.tar.gz", f"{name}.png"]
    present = sorted(os.listdir(dist))
    check(present == sorted(artefacts + ["SHA256SUMS"]), f"{dist} holds the six files and SHA256SUMS ({present})")
    if all(os.path.isfile(os.path.join(dist, file)) for file in artefacts + ["SHA256SUMS"]):
        check_sums(dist, artefacts)
        dates = {file: int(os.stat(os.path.join(dist, file)).st_mtime) for file in artefacts + ["SHA256SUMS"]}
        check(all(date == epoch for date in dates.values()), f"every file is dated from the commit ({dates})")
        glibc = check_linux(os.path.join(dist, artefacts[4]), version, epoch)
        check_windows(os.path.join(dist, artefacts[0]), version, windows_build, date, glibc)
        check_web(os.path.join(dist, artefacts[1]), web_folder)
        with tempfile.TemporaryDirectory() as folder:
            rendered = os.path.join(folder, "render.wav")
            subprocess.run([xmtool, "render", "-o", rendered, "--seconds", str(seconds), "-q"], check=True)
            with wave.open(rendered) as reference_file:
                rate = reference_file.getframerate()
                render = array.array("h", reference_file.readframes(reference_file.getnframes()))
        # The fade: FADE_SECONDS, or half of a shorter span, ending with it.
        fade_frames = min(FADE_SECONDS * rate, seconds * rate // 2)
        fade_start = seconds * rate - fade_frames
        soundtrack = check_soundtrack(os.path.join(dist, artefacts[3]), render, rate, fade_start, fade_frames)
        check_video(os.path.join(dist, artefacts[2]), soundtrack, rate, seconds, fade_start, reference)
        check_screenshot(os.path.join(dist, artefacts[5]), seconds, fade_start, rate, reference)
    if failures:
        print(f"release: {len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

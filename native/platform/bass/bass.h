#pragma once
// The audio library the client plays and decodes through: streams from files, URLs and user-file
// callbacks, decode-only channels, one output (PortAudio's default device, or a null output paced in
// real time where there is none), positions in bytes of 16-bit interleaved PCM at the source's rate,
// syncs, plug-ins (all built in) and configuration values.
//
// Handles (HSTREAM, HSYNC, HPLUGIN) are nonzero and never reused in a process, so a freed handle
// fails with BASS_ERROR_HANDLE. A failed call returns 0 / FALSE / null, or all bits set where it
// returns a position, a length or a setting; BASS_ErrorGetCode() then gives the reason. Every call
// sets the calling thread's code (BASS_OK after a success); codes of other threads are untouched.
//
// Thread: every function may be called from any thread, also from inside a callback of this
// library. Callbacks (syncs, download procs, user-file procs) run on the library's own threads,
// except the user-file procs that a creation or a call on a decode channel runs on the caller's
// thread. No callback of a channel runs once BASS_StreamFree of that channel has returned.
//
// Values and behaviours marked "ours" are this implementation's own choice.

#include <cstdint>

using BOOL = int32_t;
using DWORD = uint32_t;
using QWORD = uint64_t;
using HSTREAM = DWORD;
using HSYNC = DWORD;
using HPLUGIN = DWORD;

// Error codes, as BASS_ErrorGetCode() returns them.
constexpr int BASS_OK = 0;
constexpr int BASS_ERROR_MEM = 1;
constexpr int BASS_ERROR_FILEOPEN = 2;
constexpr int BASS_ERROR_DRIVER = 3;
constexpr int BASS_ERROR_BUFLOST = 4;
constexpr int BASS_ERROR_HANDLE = 5;
constexpr int BASS_ERROR_FORMAT = 6;
constexpr int BASS_ERROR_POSITION = 7;
constexpr int BASS_ERROR_INIT = 8;
constexpr int BASS_ERROR_START = 9;
constexpr int BASS_ERROR_ALREADY = 14;
constexpr int BASS_ERROR_NOCHAN = 18;
constexpr int BASS_ERROR_ILLTYPE = 19;
constexpr int BASS_ERROR_ILLPARAM = 20;
constexpr int BASS_ERROR_NO3D = 21;
constexpr int BASS_ERROR_NOEAX = 22;
constexpr int BASS_ERROR_DEVICE = 23;
constexpr int BASS_ERROR_NOPLAY = 24;
constexpr int BASS_ERROR_FREQ = 25;
constexpr int BASS_ERROR_NOTFILE = 27;
constexpr int BASS_ERROR_NOHW = 29;
constexpr int BASS_ERROR_EMPTY = 31;
constexpr int BASS_ERROR_NONET = 32;
constexpr int BASS_ERROR_CREATE = 33;
constexpr int BASS_ERROR_NOFX = 34;
constexpr int BASS_ERROR_NOTAVAIL = 37;
constexpr int BASS_ERROR_DECODE = 38;
constexpr int BASS_ERROR_DX = 39;
constexpr int BASS_ERROR_TIMEOUT = 40;
constexpr int BASS_ERROR_FILEFORM = 41;
constexpr int BASS_ERROR_SPEAKER = 42;
constexpr int BASS_ERROR_VERSION = 43;
constexpr int BASS_ERROR_CODEC = 44;
constexpr int BASS_ERROR_ENDED = 45;
constexpr int BASS_ERROR_BUSY = 46;
constexpr int BASS_ERROR_UNKNOWN = -1;

// Stream creation flags. Any other flag bit is refused with BASS_ERROR_ILLPARAM (ours).
constexpr DWORD BASS_UNICODE = 0x80000000;        // the file name is UTF-16 (char16_t), else UTF-8
constexpr DWORD BASS_STREAM_DECODE = 0x200000;    // a decode channel: read with BASS_ChannelGetData
constexpr DWORD BASS_STREAM_STATUS = 0x800000;    // URL streams: the header block reaches the proc

// BASS_CHANNELINFO.flags: never set here, samples are always 16-bit.
constexpr DWORD BASS_SAMPLE_8BITS = 1;

// Channel types (BASS_CHANNELINFO.ctype); found from the content, never from the file name.
constexpr DWORD BASS_CTYPE_STREAM_VORBIS = 0x10002;    // ours
constexpr DWORD BASS_CTYPE_STREAM_MP1 = 0x10003;       // ours
constexpr DWORD BASS_CTYPE_STREAM_MP2 = 0x10004;       // ours
constexpr DWORD BASS_CTYPE_STREAM_MP3 = 0x10005;
constexpr DWORD BASS_CTYPE_STREAM_AIFF = 0x10006;      // ours
constexpr DWORD BASS_CTYPE_STREAM_WAV = 0x10007;       // ours (PCM in WAV)
constexpr DWORD BASS_CTYPE_STREAM_WMA = 0x10300;       // ours
constexpr DWORD BASS_CTYPE_STREAM_WMA_MP3 = 0x10301;   // MP3 in an ASF container
constexpr DWORD BASS_CTYPE_STREAM_FLAC = 0x10900;      // ours
constexpr DWORD BASS_CTYPE_STREAM_AAC = 0x10B00;       // AAC in ADTS
constexpr DWORD BASS_CTYPE_STREAM_MP4 = 0x10B01;       // AAC in MP4
constexpr DWORD BASS_CTYPE_STREAM_ALAC = 0x10E00;      // ours
constexpr DWORD BASS_CTYPE_STREAM_OPUS = 0x11200;      // ours

// BASS_ChannelIsActive.
constexpr DWORD BASS_ACTIVE_STOPPED = 0;
constexpr DWORD BASS_ACTIVE_PLAYING = 1;   // ours
constexpr DWORD BASS_ACTIVE_STALLED = 2;   // ours: playing, waiting for downloaded or user-file data
constexpr DWORD BASS_ACTIVE_PAUSED = 3;    // ours

// Position modes: bytes of 16-bit interleaved PCM at the source's rate. No other mode (ours).
constexpr DWORD BASS_POS_BYTE = 0;

// Attributes.
constexpr DWORD BASS_ATTRIB_VOL = 2;   // 0 silent .. 1 full (the default); values outside are clamped

// Sync types; BASS_SYNC_ONETIME may be or-ed in.
constexpr DWORD BASS_SYNC_END = 2;        // the last sample was played out (decode channel: delivered)
constexpr DWORD BASS_SYNC_STALL = 6;      // data 0: output ran dry waiting for data; data 1: resumed
constexpr DWORD BASS_SYNC_DOWNLOAD = 7;   // the download ended (complete, cut or failed)
constexpr DWORD BASS_SYNC_ONETIME = 0x80000000;

// BASS_StreamGetFilePosition modes.
constexpr DWORD BASS_FILEPOS_DOWNLOAD = 1;   // body bytes downloaded; URL streams only
constexpr DWORD BASS_FILEPOS_END = 2;        // the file's length

// Configuration ids.
constexpr DWORD BASS_CONFIG_NET_TIMEOUT = 11;      // connect time-out, ms; default 5000 (ours)
constexpr DWORD BASS_CONFIG_NET_BUFFER = 12;       // ms of audio; default 5000 (ours)
constexpr DWORD BASS_CONFIG_NET_PREBUF = 15;       // % of the buffer; 0..100; default 75 (ours)
constexpr DWORD BASS_CONFIG_NET_PROXY = 17;        // pointer: "[user[:password]@]host[:port]"
constexpr DWORD BASS_CONFIG_DEV_DEFAULT = 36;      // 1 = follow the system's default output; default 0
constexpr DWORD BASS_CONFIG_NET_READTIMEOUT = 37;  // ms without data ends a download, 0 = none; default 0 (ours)
constexpr DWORD BASS_CONFIG_AAC_PRESCAN = 0x10702; // 1 (default): AAC streams are read through at creation

// BASS_AAC_StreamCreateFileUser's file system: the procs are called as data is needed.
constexpr DWORD STREAMFILE_NOBUFFER = 0;

// Output information (ours).
struct BASS_INFO {
    DWORD freq;      // output rate
    DWORD speakers;  // always 2
    DWORD latency;   // ms between mixing and hearing, as the output reports it; 0 before the first play
    DWORD nullOutput;  // 1 when no device takes the sound: the null output stands in for one, or a
                       // device that failed is awaited (known from the first play on)
};

struct BASS_CHANNELINFO {
    DWORD freq;    // the source's sample rate
    DWORD chans;   // the source's channel count
    DWORD flags;   // BASS_STREAM_DECODE for a decode channel; never BASS_SAMPLE_8BITS
    DWORD ctype;   // BASS_CTYPE_STREAM_*
    HPLUGIN plugin;  // the plug-in that decodes it, 0 for the built-in formats
};

struct BASS_PLUGINFORM {
    DWORD ctype;
    const char* name;
    const char* exts;   // ";"-joined "*.ext" filters
};

struct BASS_PLUGININFO {
    DWORD version;
    DWORD formatc;
    const BASS_PLUGINFORM* formats;
};

// User-file procs. Each is given the creation's user value.
using FILECLOSEPROC = void(void* user);
using FILELENPROC = QWORD(void* user);
// Returns the bytes copied, 0 for "nothing yet" (asked again shortly), 0xFFFFFFFF at the end.
using FILEREADPROC = DWORD(void* buffer, DWORD length, void* user);
using FILESEEKPROC = BOOL(QWORD offset, void* user);

struct BASS_FILEPROCS {
    FILECLOSEPROC* close;
    FILELENPROC* length;
    FILEREADPROC* read;
    FILESEEKPROC* seek;
};

// URL streams with BASS_STREAM_STATUS: the final response's header block (length 0; NUL-terminated
// lines, status line first, then an empty string), every body byte once and in order, then one call
// with a null buffer when the download ends. On the stream's download thread.
using DOWNLOADPROC = void(const void* buffer, DWORD length, void* user);
// On a library thread, never inside the call that caused it, holding no lock of the library.
using SYNCPROC = void(HSYNC handle, DWORD channel, DWORD data, void* user);

extern "C" {

// The calling thread's code of its last call.
int BASS_ErrorGetCode();

// device -1: the default output at `freq` (8000..192000, else BASS_ERROR_FREQ); another device:
// BASS_ERROR_DEVICE; a second Init: BASS_ERROR_ALREADY. The device is opened (and the sound
// system loaded) when a channel first plays, not here, so decoding alone never opens one; without a
// usable device the null output stands in. `win` and `clsid` are not used.
BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* clsid);
// Frees every channel (as BASS_StreamFree) and the output. BASS_ERROR_INIT when not initialised.
BOOL BASS_Free();
// TRUE exactly while initialised; `info` may be null.
BOOL BASS_GetInfo(BASS_INFO* info);

// Unknown ids: BASS_ERROR_ILLTYPE; values out of range: BASS_ERROR_ILLPARAM. The proxy is set only
// through BASS_SetConfigPtr ("" = libcurl's default, the proxy environment variables; null = none).
DWORD BASS_GetConfig(DWORD option);
BOOL BASS_SetConfig(DWORD option, DWORD value);
BOOL BASS_SetConfigPtr(DWORD option, const void* value);

// Plug-ins are built in: "bassflac.dll", "basswma.dll", "bass_aac.dll", "bass_alac.dll" and
// "bassopus.dll" (8-bit names, no folder; flags 0). Loading one lets the process open its formats;
// loading it again returns the same handle. Another name: BASS_ERROR_FILEOPEN.
HPLUGIN BASS_PluginLoad(const char* file, DWORD flags);
// Valid for the life of the process. An unknown handle: null with BASS_ERROR_HANDLE.
const BASS_PLUGININFO* BASS_PluginGetInfo(HPLUGIN handle);

// `mem` must be FALSE and `offset`, `length` 0. Missing or unreadable: BASS_ERROR_FILEOPEN; not
// audio, or a format whose plug-in is not loaded: BASS_ERROR_FILEFORM; no decoder for the codec:
// BASS_ERROR_CODEC. A decode channel's length is exact.
HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags);
// http and https only; returns once NET_PREBUF % of NET_BUFFER ms of audio has arrived or the
// download has ended. A status >= 400: BASS_ERROR_FILEOPEN (after the header block reached the
// proc); an unreachable host: BASS_ERROR_NONET; the connect or read time-out: BASS_ERROR_TIMEOUT.
// `offset` must be 0.
HSTREAM BASS_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
// AAC in ADTS frames through user-file procs; `system` STREAMFILE_NOBUFFER. See BASS_FILEPROCS.
HSTREAM BASS_AAC_StreamCreateFileUser(DWORD system, DWORD flags, const BASS_FILEPROCS* procs, void* user);
// Stops output and download and waits for any callback of the channel running on another thread;
// called from a callback of the channel, it does not wait for that callback.
BOOL BASS_StreamFree(HSTREAM handle);
QWORD BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode);

// Playing from the current position; TRUE when already playing; a decode channel: BASS_ERROR_DECODE.
BOOL BASS_ChannelPlay(DWORD handle, BOOL restart);
// Not playing: BASS_ERROR_NOPLAY.
BOOL BASS_ChannelPause(DWORD handle);
// TRUE for any live channel; Play afterwards continues at the position. No effect on a decode channel.
BOOL BASS_ChannelStop(DWORD handle);
DWORD BASS_ChannelIsActive(DWORD handle);
// Decode channels: the bytes delivered (a whole number of sample frames); a null `buffer` decodes and
// discards. After the end: 0xFFFFFFFF with BASS_ERROR_ENDED. Other channels: BASS_ERROR_NOTAVAIL.
// A length with any of its top four bits set (flags asking for other data): BASS_ERROR_ILLPARAM.
DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length);
BOOL BASS_ChannelGetInfo(DWORD handle, BASS_CHANNELINFO* info);

// Playing channel: what reached the output; decode channel: what GetData delivered.
QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode);
QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode);
// Beyond the length, or beyond what a URL stream has downloaded: BASS_ERROR_POSITION.
BOOL BASS_ChannelSetPosition(DWORD handle, QWORD position, DWORD mode);
double BASS_ChannelBytes2Seconds(DWORD handle, QWORD position);
QWORD BASS_ChannelSeconds2Bytes(DWORD handle, double seconds);

BOOL BASS_ChannelGetAttribute(DWORD handle, DWORD attribute, float* value);
BOOL BASS_ChannelSetAttribute(DWORD handle, DWORD attribute, float value);

// `type` one of BASS_SYNC_END, BASS_SYNC_STALL, BASS_SYNC_DOWNLOAD, optionally with
// BASS_SYNC_ONETIME; another: BASS_ERROR_ILLPARAM. A DOWNLOAD sync set after the download ended
// fires once, soon after (ours: a creation may already have received the whole file).
HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user);

}  // extern "C"

// The few Windows sockets calls used to learn the host name. The names are
// the machine's ("os"."hostName"); no socket is ever opened.
//
// gethostname and gethostbyname are also C library names; here they are
// renamed to the layer's functions, so a call reaches the machine whatever
// C library header was included before or after this one. <netdb.h> cannot
// be used together with this header (hostent is the Windows record).
#pragma once

#include <cstddef>

#include "platform/win_types.h"
#include "platform/win_error.h"

#ifndef MAKEWORD
#define MAKEWORD(low, high) static_cast<WORD>((static_cast<BYTE>(low)) | (static_cast<WORD>(static_cast<BYTE>(high)) << 8))
#endif
#ifndef LOBYTE
#define LOBYTE(w) static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff)
#endif
#ifndef HIBYTE
#define HIBYTE(w) static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff)
#endif

#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
#define SOCKET_ERROR (-1)
#define AF_INET 2

#define WSAEFAULT 10014L
#define WSAVERNOTSUPPORTED 10092L
#define WSANOTINITIALISED 10093L
#define WSAHOST_NOT_FOUND 11001L

typedef struct WSAData {
    WORD wVersion;
    WORD wHighVersion;
    unsigned short iMaxSockets;
    unsigned short iMaxUdpDg;
    char* lpVendorInfo;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
} WSADATA, *LPWSADATA;

static_assert(sizeof(WSADATA) == 408);
static_assert(offsetof(WSADATA, lpVendorInfo) == 8);
static_assert(offsetof(WSADATA, szDescription) == 16);
static_assert(offsetof(WSADATA, szSystemStatus) == 273);

struct hostent {
    char* h_name;
    char** h_aliases;
    short h_addrtype;
    short h_length;
    char** h_addr_list;
};

static_assert(sizeof(hostent) == 32);
static_assert(offsetof(hostent, h_addrtype) == 16);
static_assert(offsetof(hostent, h_addr_list) == 24);

#define gethostname VelaWsaGetHostName
#define gethostbyname VelaWsaGetHostByName

int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
// The machine's host name; SOCKET_ERROR (WSAEFAULT) when it does not fit
// with its NUL, (WSANOTINITIALISED) before WSAStartup.
int gethostname(char* name, int length);
// The same with the C library's length type (a later <unistd.h> declares it).
extern "C" int gethostname(char* name, std::size_t length) noexcept;
// The machine's own name (or "localhost") gives a record owned by the
// calling thread, official name = the host name; anything else, or a
// machine with "hostLookup": false, gives null (WSAHOST_NOT_FOUND).
hostent* gethostbyname(const char* name);

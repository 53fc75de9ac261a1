// The installer's first instructions, run before the C library's own
// start-up. A copy of the installer cut short must say so, never crash: the
// kernel maps the missing tail of the file without complaint, but the first
// touch of a missing page kills the process, and the C library's start-up
// touches the data pages behind the code. So the entry point is this routine,
// laid at the front of the code, where any copy longer than its first pages
// has it. It asks the kernel, with raw system calls and nothing from the
// C library, for the file's size; a file that ends before the last page the
// program itself needs (the payload behind it is checked later, in the run's
// language) is refused in both languages with status 1. Otherwise it hands
// over to the C library's start as if nothing had happened.
//
// Everything here lives in the .packager_early section (code, strings, the
// seal slot it reads), compiled without anything that reaches elsewhere:
// no stack protector, no library call, no constant pool.
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>

#include <cstddef>
#include <cstdint>

#define EARLY [[gnu::section(".packager_early"), gnu::used]]
#define EARLY_INLINE [[gnu::always_inline, gnu::section(".packager_early")]] static inline

// Both are in this executable itself: hidden, so they are reached directly
// and never through the global offset table, which lies with the data.
extern "C" {
// Laid by the linker at the file's ELF header.
[[gnu::visibility("hidden")]] extern const unsigned char __ehdr_start[];
// The eight bytes the build seals the whole file's size into.
[[gnu::visibility("hidden")]] extern const unsigned char packager_seal_slot[];
}

namespace {

EARLY_INLINE long Syscall(long number, long a, long b, long c, long d) {
  long result;
#if defined(__x86_64__)
  register long r10 asm("r10") = d;
  asm volatile("syscall"
               : "=a"(result)
               : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
               : "rcx", "r11", "memory");
#elif defined(__aarch64__)
  register long x8 asm("x8") = number;
  register long x0 asm("x0") = a;
  register long x1 asm("x1") = b;
  register long x2 asm("x2") = c;
  register long x3 asm("x3") = d;
  asm volatile("svc #0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
  result = x0;
#else
#error "the early start knows x86-64 and aarch64"
#endif
  return result;
}

// Appends the decimal digits of `value` at `out`; returns the new end.
EARLY_INLINE char* PutNumber(char* out, uint64_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

EARLY_INLINE char* PutText(char* out, const char* text) {
  // Hides the text's bytes from the optimizer, which would otherwise build
  // the known text from a constant pool in the ordinary read-only data.
  asm("" : "+r"(text));
  while (*text != '\0') *out++ = *text++;
  return out;
}

// The file's size, or -1 when it cannot be learned (no /proc, say): then
// the later check reports it. Opening /proc/self/exe opens the program
// itself, also under an emulator, whose own file a stat of the link would
// describe.
EARLY_INLINE int64_t OwnFileSize() {
  [[gnu::section(".packager_early.strings")]] static const char kSelf[] = "/proc/self/exe";
  long fd = Syscall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(kSelf), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  long size = Syscall(SYS_lseek, fd, 0, 2 /* SEEK_END */, 0);
  Syscall(SYS_close, fd, 0, 0, 0);
  return size;
}

// The bytes the program needs before the payload: the end of the furthest
// loaded segment but the last one, which holds the payload.
EARLY_INLINE uint64_t ProgramBytes() {
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(__ehdr_start);
  const auto* segments = reinterpret_cast<const Elf64_Phdr*>(__ehdr_start + header->e_phoff);
  uint64_t payload_offset = 0;
  for (int i = 0; i < header->e_phnum; ++i) {
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset > payload_offset) payload_offset = segments[i].p_offset;
  }
  uint64_t needed = 0;
  for (int i = 0; i < header->e_phnum; ++i) {
    const Elf64_Phdr& segment = segments[i];
    if (segment.p_type != PT_LOAD || segment.p_offset == payload_offset) continue;
    if (segment.p_offset + segment.p_filesz > needed) needed = segment.p_offset + segment.p_filesz;
  }
  return needed;
}

}  // namespace

extern "C" EARLY void packager_early_check() {
  const int64_t size = OwnFileSize();
  if (size < 0 || static_cast<uint64_t>(size) >= ProgramBytes()) return;
  uint64_t recorded = 0;
  for (int i = 7; i >= 0; --i) recorded = recorded << 8 | packager_seal_slot[i];
  [[gnu::section(".packager_early.strings")]] static const char kZh[] = "安装器文件不完整（";
  [[gnu::section(".packager_early.strings")]] static const char kZhExpected[] = " 字节，应为 ";
  [[gnu::section(".packager_early.strings")]] static const char kZhEnd[] = " 字节），请重新复制完整的安装器 / ";
  [[gnu::section(".packager_early.strings")]] static const char kEn[] = "The installer file is incomplete (";
  [[gnu::section(".packager_early.strings")]] static const char kEnExpected[] = " bytes, ";
  [[gnu::section(".packager_early.strings")]] static const char kEnEnd[] = " expected); copy the whole installer again\n";
  char line[512];
  char* end = PutText(line, kZh);
  end = PutNumber(end, static_cast<uint64_t>(size));
  end = PutText(end, kZhExpected);
  end = PutNumber(end, recorded);
  end = PutText(end, kZhEnd);
  end = PutText(end, kEn);
  end = PutNumber(end, static_cast<uint64_t>(size));
  end = PutText(end, kEnExpected);
  end = PutNumber(end, recorded);
  end = PutText(end, kEnEnd);
  Syscall(SYS_write, 2, reinterpret_cast<long>(line), end - line, 0);
  for (;;) Syscall(SYS_exit_group, 1, 0, 0, 0);
}

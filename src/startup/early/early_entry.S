/* The entry point: keep what the kernel handed over (the stack and the
   register the C library's start reads), run the early check, then go on to
   the C library's _start as if entered directly. */
  .section .packager_early,"ax",%progbits
  .globl packager_early_start
  .type packager_early_start,%function
packager_early_start:
#if defined(__x86_64__)
  mov %rsp, %rbp
  mov %rdx, %rbx
  and $-16, %rsp
  call packager_early_check
  mov %rbp, %rsp
  mov %rbx, %rdx
  xor %ebp, %ebp
  jmp _start
#elif defined(__aarch64__)
  mov x19, x0
  mov x20, sp
  bl packager_early_check
  mov sp, x20
  mov x0, x19
  mov x30, xzr
  b _start
#else
#error "the early start knows x86-64 and aarch64"
#endif
  .size packager_early_start, .-packager_early_start
  .section .note.GNU-stack,"",%progbits

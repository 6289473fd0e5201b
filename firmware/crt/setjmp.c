/* setjmp and longjmp for the Microsoft x64 calling convention: the buffer
 * keeps rbx, rbp, rdi, rsi, the caller's rsp, r12-r15, the return address,
 * xmm6-xmm15, MXCSR and the x87 control word. The environment is in rcx
 * and longjmp's value in edx; a value of 0 returns as 1. */
#include <setjmp.h>

__attribute__((naked, returns_twice)) int setjmp(__attribute__((unused)) jmp_buf environment) {
  __asm__ volatile(
      "movq %rbx, 0(%rcx)\n"
      "movq %rbp, 8(%rcx)\n"
      "movq %rdi, 16(%rcx)\n"
      "movq %rsi, 24(%rcx)\n"
      "leaq 8(%rsp), %rax\n"
      "movq %rax, 32(%rcx)\n"
      "movq %r12, 40(%rcx)\n"
      "movq %r13, 48(%rcx)\n"
      "movq %r14, 56(%rcx)\n"
      "movq %r15, 64(%rcx)\n"
      "movq (%rsp), %rax\n"
      "movq %rax, 72(%rcx)\n"
      "movdqu %xmm6, 80(%rcx)\n"
      "movdqu %xmm7, 96(%rcx)\n"
      "movdqu %xmm8, 112(%rcx)\n"
      "movdqu %xmm9, 128(%rcx)\n"
      "movdqu %xmm10, 144(%rcx)\n"
      "movdqu %xmm11, 160(%rcx)\n"
      "movdqu %xmm12, 176(%rcx)\n"
      "movdqu %xmm13, 192(%rcx)\n"
      "movdqu %xmm14, 208(%rcx)\n"
      "movdqu %xmm15, 224(%rcx)\n"
      "stmxcsr 240(%rcx)\n"
      "fnstcw 244(%rcx)\n"
      "xorl %eax, %eax\n"
      "ret\n");
}

__attribute__((naked, noreturn)) void longjmp(__attribute__((unused)) jmp_buf environment, __attribute__((unused)) int value) {
  __asm__ volatile(
      "movq 0(%rcx), %rbx\n"
      "movq 8(%rcx), %rbp\n"
      "movq 16(%rcx), %rdi\n"
      "movq 24(%rcx), %rsi\n"
      "movq 40(%rcx), %r12\n"
      "movq 48(%rcx), %r13\n"
      "movq 56(%rcx), %r14\n"
      "movq 64(%rcx), %r15\n"
      "movdqu 80(%rcx), %xmm6\n"
      "movdqu 96(%rcx), %xmm7\n"
      "movdqu 112(%rcx), %xmm8\n"
      "movdqu 128(%rcx), %xmm9\n"
      "movdqu 144(%rcx), %xmm10\n"
      "movdqu 160(%rcx), %xmm11\n"
      "movdqu 176(%rcx), %xmm12\n"
      "movdqu 192(%rcx), %xmm13\n"
      "movdqu 208(%rcx), %xmm14\n"
      "movdqu 224(%rcx), %xmm15\n"
      "ldmxcsr 240(%rcx)\n"
      "fldcw 244(%rcx)\n"
      "movl %edx, %eax\n"
      "testl %eax, %eax\n"
      "jnz 1f\n"
      "incl %eax\n"
      "1:\n"
      "movq 32(%rcx), %rsp\n"
      "jmpq *72(%rcx)\n");
}

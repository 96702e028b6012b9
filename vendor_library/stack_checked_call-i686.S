// flintmere_stack_checked_call (vendor_library/stack_checked_call.h) for the 32-bit Windows
// target: cdecl, the GNU assembler's syntax, the C name with its leading underscore.
//
//   uint32_t flintmere_stack_checked_call(const void* function, const uint32_t* arguments,
//                                         uint32_t count, int32_t* moved);
//
// The arguments are copied below a 16-byte aligned stack pointer, which %edi keeps (the callee
// must keep it, as it must keep %ebx, %esi and %ebp); after the call %esp less %edi is what the
// callee moved the stack pointer by, and the frame is left through %ebp whatever it is.

        .text
        .globl  _flintmere_stack_checked_call
        .def    _flintmere_stack_checked_call; .scl 2; .type 32; .endef
        .p2align 4
_flintmere_stack_checked_call:
        .cfi_startproc
        pushl   %ebp
        .cfi_def_cfa_offset 8
        .cfi_offset %ebp, -8
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %esi
        pushl   %edi
        .cfi_offset %esi, -12
        .cfi_offset %edi, -16
        movl    12(%ebp), %esi          // arguments
        movl    16(%ebp), %ecx          // count
        leal    0(,%ecx,4), %eax
        subl    %eax, %esp
        andl    $-16, %esp
        xorl    %edx, %edx
1:      cmpl    %ecx, %edx
        jae     2f
        movl    (%esi,%edx,4), %eax
        movl    %eax, (%esp,%edx,4)
        incl    %edx
        jmp     1b
2:      movl    %esp, %edi
        call    *8(%ebp)
        movl    %esp, %ecx
        subl    %edi, %ecx
        movl    20(%ebp), %edx          // moved
        movl    %ecx, (%edx)
        leal    -8(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc

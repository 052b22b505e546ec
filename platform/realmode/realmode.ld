/* The real-mode programs' layout: one MZ executable, written by the linker
 * itself. The ELF this script links keeps the sections and symbols for
 * inspection; objcopy -O binary takes the loadable bytes, which begin with
 * the MZ header built here.
 *
 *   file offset 0        MZ header, then the relocation table, padded to a
 *                        paragraph
 *   load module + 0      code segment (CS): startup, code, the interrupt
 *                        thunks and INT stubs; offsets from 0, at most 64 KB
 *   next paragraph       DGROUP (DS = ES = SS): a null paragraph, constants,
 *                        initialised data, then (not in the file) zeroed
 *                        data, the heap and the stack at the top; offsets
 *                        from 0, at most 64 KB
 *
 * Code and data each start at offset 0 of their own segment, so a code
 * address is a CS offset and a data address a DS offset, both below 10000h:
 * 16-bit code mode computes 32-bit offsets, and real mode faults on any
 * above FFFFh. The only segment value in the image is DGROUP's paragraph,
 * one relocated word in the code segment (see startup.cpp); the header's
 * SS and CS are relative too and DOS relocates them itself.
 */
OUTPUT_ARCH(i386)
ENTRY(_start)

/* What the program needs besides its data: the stack, and the heap that
 * operator new serves (whatever of DGROUP's 64 KB is left, at least this). */
__stack_bytes = DEFINED(__stack_bytes) ? __stack_bytes : 0x2000;
__heap_min_bytes = DEFINED(__heap_min_bytes) ? __heap_min_bytes : 0x1000;

SECTIONS
{
  .mz_header 0 : AT(0)
  {
    SHORT(0x5A4D)                                   /* "MZ" */
    SHORT(__file_bytes % 512)                       /* bytes in the last page */
    SHORT((__file_bytes + 511) / 512)               /* 512-byte pages */
    SHORT(__reloc_count)
    SHORT(__header_paras)
    SHORT(__extra_paras)                            /* minimum beyond the file */
    SHORT(__extra_paras)                            /* maximum: the same, so DOS gives exactly that */
    SHORT(__dgroup_para)                            /* SS, relative to the load module */
    SHORT(__stack_top)                              /* SP */
    SHORT(0)                                        /* checksum, not used */
    SHORT(_start)                                   /* IP */
    SHORT(0)                                        /* CS, relative */
    SHORT(__reloc_table - __header_start)           /* offset of the relocation table */
    SHORT(0)                                        /* overlay number */
    __reloc_table = .;
    KEEP(*(.mzreloc))                               /* offset, segment: a word to relocate */
    __reloc_end = .;
    . = ALIGN(16);
  }
  __header_start = ADDR(.mz_header);
  __header_bytes = SIZEOF(.mz_header);
  __header_paras = __header_bytes / 16;
  __reloc_count = (__reloc_end - __reloc_table) / 4;

  .text 0 : AT(__header_bytes)
  {
    KEEP(*(.startup))
    *(.text .text.*)
    KEEP(*(.rm_thunks))
    . = ALIGN(16);
  }
  __code_bytes = SIZEOF(.text);
  __dgroup_para = __code_bytes / 16;

  .data 0 : AT(__header_bytes + __code_bytes)
  {
    /* DS:0000: a paragraph of zeros, so that no object sits at the null
     * pointer and a stray read through one finds zeros. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
    *(.data .data.*)
    __start_dgroup = .;
    KEEP(*(dgroup))
    __stop_dgroup = .;
    . = ALIGN(16);
  }
  __file_bytes = __header_bytes + __code_bytes + SIZEOF(.data);

  .bss (NOLOAD) :
  {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  /* The heap runs from the end of the zeroed data to the stack's bottom;
   * the stack takes the top of the segment. */
  __heap_start = __bss_end;
  __stack_top = 0x10000 - 16;
  __heap_end = __stack_top - __stack_bytes;
  __extra_paras = (0x10000 - SIZEOF(.data)) / 16;

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu.hash) *(.dynsym) *(.dynstr) *(.interp) }
}

ASSERT(__code_bytes <= 0x10000, "the code does not fit its 64 KB segment")
ASSERT(__heap_end >= __heap_start + __heap_min_bytes, "DGROUP does not fit its 64 KB segment")

/* Added to the default linker script: the payload goes into a segment of its
   own behind all code and data, so it is the last thing loaded from the file
   and a copy cut short inside it still runs and can say so. */
SECTIONS
{
  .packager_payload ALIGN(CONSTANT(MAXPAGESIZE)) :
  {
    KEEP(*(.packager_payload))
  }
}
INSERT AFTER .bss;

/* Added to the default linker script: the installer's layout in its file.

   The early start (its code, its strings and the seal slot) comes first in
   the code, so any copy longer than its first pages can run it and say that
   it was cut short.

   The writable data's part in the file ends on a page boundary: for a file
   cut before it, the kernel then has no partial page to clear behind the
   data and the exec succeeds, so the early start gets to speak.

   The payload goes into a segment of its own behind all code and data, so
   it is the last thing loaded from the file and a copy cut short inside it
   still runs and can say so in the run's language. */
SECTIONS
{
  .packager_early :
  {
    KEEP(*(.packager_early))
    KEEP(*(.packager_early.*))
  }
}
INSERT AFTER .init;

SECTIONS
{
  .packager_data_end :
  {
    BYTE(0)
    . = ALIGN(CONSTANT(MAXPAGESIZE));
  }
}
INSERT BEFORE .bss;

SECTIONS
{
  .packager_payload ALIGN(CONSTANT(MAXPAGESIZE)) :
  {
    KEEP(*(.packager_payload))
  }
}
INSERT AFTER .bss;

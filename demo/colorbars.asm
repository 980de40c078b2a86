; colorbars.asm - Tonebin demo image: scrolling colour bars
;
; What it shows
;   The whole screen is filled with horizontal colour bands drawn in the
;   playfield background colour (COLUBK). Each band is 16 scan lines high,
;   so twelve bands are on screen at once; the hue steps by one from band
;   to band through all sixteen NTSC hues, at a medium luminance. The bands
;   scroll upward by one scan line every second frame (30 lines a second),
;   so a band takes about half a second to move its own height.
;
; Image
;   A plain 4 KiB cartridge image (no bank switching), origin $F000. The
;   code sits in the first 256-byte page; the reset and IRQ/BRK vectors at
;   $FFFC-$FFFF both point to Start ($F000). Everything between is filler.
;
; Hardware facts it relies on
;   TIA (write registers, zero page $00-$3F, mirrored at $40-$7F):
;     $00 VSYNC   bit 1 = 1 starts vertical sync, 0 ends it
;     $01 VBLANK  bit 1 = 1 blanks the beam (black), 0 shows the picture
;     $02 WSYNC   any write halts the CPU until the start of the next
;                 scan line (the end of the current line's 76 CPU cycles)
;     $09 COLUBK  background colour: bits 7-4 hue, bits 3-1 luminance
;   RIOT: RAM is 128 bytes at $80-$FF; the stack lives there too.
;   CPU: 1.19 MHz 6507, one scan line is 76 CPU cycles (228 colour
;     clocks); the first 68 colour clocks (22.67 CPU cycles) of a line are
;     horizontal blank, so a colour written within the first ~20 cycles
;     after WSYNC applies to the whole visible line.
;   NTSC frame: 262 scan lines = 3 lines VSYNC + 37 lines VBLANK +
;     192 visible lines + 30 lines overscan, about 60 frames a second.
;     Every line here is ended by exactly one WSYNC write, so the count is
;     exact and needs no timer.
;   Power-up: RAM and TIA registers hold random values, so the program
;     clears zero page $00-$FF (TIA writes and RAM) before anything else.
;
; Assembled with Debian's dasm:
;   dasm colorbars.asm -f3 -ocolorbars.bin

        processor 6502

; ---- TIA write registers ------------------------------------------------
VSYNC   = $00
VBLANK  = $01
WSYNC   = $02
COLUBK  = $09

; ---- RAM variables (RIOT RAM $80-$FF) -----------------------------------
frame   = $80           ; frame counter, wraps every 256 frames
scroll  = $81           ; line offset of the band pattern

; ---- constants ----------------------------------------------------------
VSYNC_LINES    = 3
VBLANK_LINES   = 37
VISIBLE_LINES  = 192
OVERSCAN_LINES = 30
BAND_LUMA      = $08    ; luminance bits for every band

        seg code
        org $F000

Start:
        sei                     ; no interrupts (the 6507 has no IRQ pin,
        cld                     ; but BRK would still use the vector)
        ldx #$FF
        txs                     ; stack at the top of RAM
        lda #0
        tax
ClearZeroPage:
        sta $00,x               ; $00-$7F: TIA registers, $80-$FF: RAM
        inx
        bne ClearZeroPage
        ; stack pointer is still $FF; RAM and TIA are now all zero

Frame:
        ; ---- vertical sync: 3 lines ------------------------------------
        lda #%00000010
        sta VBLANK              ; keep the beam blanked
        sta VSYNC               ; start vertical sync
        ldx #VSYNC_LINES
VsyncLoop:
        sta WSYNC
        dex
        bne VsyncLoop
        stx VSYNC               ; X = 0: end vertical sync

        ; ---- vertical blank: 37 lines ----------------------------------
        ; The frame update fits well inside the first blank line.
        inc frame
        lda frame
        lsr                     ; carry = bit 0 of the frame counter
        bcs NoScroll
        inc scroll              ; move the bands up one line every
NoScroll:                       ; second frame
        lda scroll              ; colour of visible line 0
        and #$F0
        ora #BAND_LUMA
        ldx #VBLANK_LINES
VblankLoop:
        sta WSYNC               ; WSYNC leaves A alone
        dex
        bne VblankLoop

        ; ---- visible picture: 192 lines --------------------------------
        ; Now at the start of visible line 0 (cycle 5 or so).
        stx VBLANK              ; X = 0: show the picture
        sta COLUBK              ; line 0 colour, still inside hblank
        ldy #0
LineLoop:
        iny                     ; Y = number of the next line
        tya
        clc
        adc scroll              ; pattern position of the next line
        and #$F0                ; hue = band number (16 lines a band)
        ora #BAND_LUMA
        sta WSYNC               ; end the current line
        sta COLUBK              ; cycle 3 of the next line: in hblank
        cpy #VISIBLE_LINES-1
        bne LineLoop
        sta WSYNC               ; end the last visible line (line 191)

        ; ---- overscan: 30 lines ----------------------------------------
        lda #%00000010
        sta VBLANK              ; blank the beam again
        ldx #OVERSCAN_LINES
OverscanLoop:
        sta WSYNC
        dex
        bne OverscanLoop
        jmp Frame

Signature:
        .byte "Tonebin colour bars demo"

        ; ---- vectors ---------------------------------------------------
        org $FFFC
        .word Start             ; reset
        .word Start             ; IRQ/BRK

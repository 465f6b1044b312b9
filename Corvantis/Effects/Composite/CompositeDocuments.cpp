// The documents of the XML-defined composites, compiled in as text.
#include "Composites.h"

// Mapping targets address by position, so inserting or reordering a parameter or effect breaks
// them. In mask/0/effectlist/4/effect/0/3/0, mask 0's parameter 4 is the effect list, 0 is its
// Chroma Key, and the last two numbers are type 3 at index 0, the colour. One control can drive
// several targets: Range at 0.25 gives 0.25 and, on a linear scale up to 0.85, 0.2125. No control
// reaches the Alpha Processor, which keeps the values written here. The text starts right after
// the opening bracket because nothing may precede an XML declaration.
extern const char pDataQuickPixelatorXML[] = R"XML(<?xml version="1.0" standalone="no" ?>
<!-- Overlay Params -->
<OverlayFilter>
  <EffectMasks>
    <EffectMask keyframed="0">
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis" EffectName="Pixelator" Visible="1">
                <parameter type="0" x="0.500050" y="0.499950" />
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="0.480000" />
                <parameter type="2" value="0.000000" />
            </parameter>
        </parameter>
        <parameter type="1" value="1" />
        <parameter type="7" value="" />
        <parameter type="4" value="0" />
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis II" EffectName="Chroma Key" Visible="1">
                <parameter type="3" value="14281727" />
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.360000" />
                <parameter type="2" value="1.000000" />
                <parameter type="4" value="0" />
            </parameter>
            <parameter LibraryName="Tavrune Video Corvantis V" EffectName="Alpha Processor" Visible="1">
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
                <parameter type="4" value="1" />
                <parameter type="4" value="0" />
                <parameter type="4" value="0" />
            </parameter>
            <parameter LibraryName="Tavrune Video Corvantis VI" EffectName="Garbage Matte" Visible="1">
                <parameter type="5" />
                <parameter type="0" x="0.000000" y="0.000000" />
                <parameter type="0" x="1.000000" y="0.000000" />
                <parameter type="0" x="0.000000" y="1.000000" />
                <parameter type="0" x="1.000000" y="1.000000" />
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
                <parameter type="4" value="0" />
                <parameter type="4" value="0" />
                <parameter type="5" />
            </parameter>
        </parameter>
        <parameter type="2" value="1.000000" />
        <parameter type="1" value="0" />
        <parameter type="4" value="0" />
    </EffectMask>
  </EffectMasks>
  <Parameters>
    <parameter name="Pixelate Color" type="5" visible="1" xPos="0" yPos="0" width="312" height="110" end="0" />
    <parameter name="Color" type="3" visible="1" xPos="11" yPos="15" width="66" height="30" value="8429009">
        <mapping target="mask/0/effectlist/4/effect/0/3/0" />
    </parameter>
    <parameter name="Range" type="2" visible="1" xPos="72" yPos="15" width="66" height="30" min="0" max="100" value="0.250000">
        <mapping target="mask/0/effectlist/4/effect/0/2/1" min="0.000000" max="1.000000" />
        <mapping target="mask/0/effectlist/4/effect/0/2/2" min="0.000000" max="0.850000" />
    </parameter>
    <parameter name="Shrink" type="2" visible="1" xPos="132" yPos="15" width="66" height="30" min="0" max="100" value="0.250000">
        <mapping target="mask/0/effectlist/4/effect/0/2/5" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Block Size" type="2" visible="1" xPos="192" yPos="15" width="66" height="30" min="0" max="100" value="0.250000">
        <mapping target="mask/0/effectlist/0/effect/0/2/3" min="0.000000" max="0.480000" />
    </parameter>
    <parameter name="Blur" type="2" visible="1" xPos="252" yPos="15" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/0/effectlist/0/effect/0/2/4" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Pixelate Color" type="5" visible="1" xPos="0" yPos="0" width="312" height="110" end="1" />
    <parameter name="4-point Region Mask" type="5" visible="1" xPos="0" yPos="0" width="0" height="30" end="0" />
    <parameter name="Top Left" type="0" visible="1" xPos="11" yPos="130" width="198" height="30" x="0.000000" y="0.000000">
        <mapping target="mask/0/effectlist/4/effect/2/0/1" />
    </parameter>
    <parameter name="Top Right" type="0" visible="1" xPos="198" yPos="130" width="198" height="30" x="1.000000" y="0.000000">
        <mapping target="mask/0/effectlist/4/effect/2/0/2" />
    </parameter>
    <parameter name="Bottom Left" type="0" visible="1" xPos="11" yPos="215" width="198" height="30" x="0.000000" y="1.000000">
        <mapping target="mask/0/effectlist/4/effect/2/0/3" />
    </parameter>
    <parameter name="Bottom Right" type="0" visible="1" xPos="198" yPos="215" width="198" height="30" x="1.000000" y="1.000000">
        <mapping target="mask/0/effectlist/4/effect/2/0/4" />
    </parameter>
    <parameter name="Curve" type="2" visible="1" xPos="11" yPos="300" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/0/effectlist/4/effect/2/2/5" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Feather" type="2" visible="1" xPos="72" yPos="300" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/0/effectlist/4/effect/2/2/6" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Invert" type="4" visible="1" xPos="132" yPos="300" width="132" height="10" value="0">
        <mapping target="mask/0/effectlist/4/effect/2/4/7" invert="0" />
    </parameter>
    <parameter name="4-point Region Mask" type="5" visible="1" xPos="0" yPos="115" width="385" height="280" end="1" />
  </Parameters>
</OverlayFilter>
)XML";

// A single mask pairs the Detail Enhancer with a Chroma Key. Strength drives the enhancer's
// parameter 1 and Definition its parameter 0, the reverse of their order on the panel. Range feeds
// two key values, and at its default of 0.41 a linear scale gives 0.41 and about 0.232. The key's
// parameters 3 to 6 have no control and stay as written. Invert is mapped with invert="1", so its
// default of 1 corresponds to 0 in mask parameter 3, the value already stored there; Show Mask
// passes its value to parameter 7 unreversed.
extern const char pDataSelectiveDetailXML[] = R"XML(<?xml version="1.0" standalone="no" ?>
<!-- Overlay Params -->
<OverlayFilter>
  <EffectMasks>
    <EffectMask keyframed="0">
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis" EffectName="Detail Enhancer" Visible="1">
                <parameter type="2" value="0.910000" />
                <parameter type="2" value="1.000000" />
            </parameter>
        </parameter>
        <parameter type="1" value="1" />
        <parameter type="7" value="" />
        <parameter type="4" value="0" />
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis II" EffectName="Chroma Key" Visible="1">
                <parameter type="3" value="8697584" />
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="0.565000" />
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.245000" />
                <parameter type="2" value="0.210000" />
                <parameter type="4" value="0" />
            </parameter>
        </parameter>
        <parameter type="2" value="1.000000" />
        <parameter type="1" value="0" />
        <parameter type="4" value="0" />
    </EffectMask>
  </EffectMasks>
  <Parameters>
    <parameter name="Color" type="3" visible="1" xPos="0" yPos="0" width="66" height="30" value="6318232">
        <mapping target="mask/0/effectlist/4/effect/0/3/0" />
    </parameter>
    <parameter name="Range" type="2" visible="1" xPos="66" yPos="0" width="66" height="30" min="0" max="100" value="0.410000">
        <mapping target="mask/0/effectlist/4/effect/0/2/1" min="0.000000" max="1.000000" />
        <mapping target="mask/0/effectlist/4/effect/0/2/2" min="0.000000" max="0.565000" />
    </parameter>
    <parameter name="Invert" type="4" visible="1" xPos="0" yPos="90" width="132" height="10" value="1">
        <mapping target="mask/0/4/3" invert="1" />
    </parameter>
    <parameter name="Show Mask" type="4" visible="1" xPos="0" yPos="112" width="132" height="10" value="0">
        <mapping target="mask/0/4/7" invert="0" />
    </parameter>
    <parameter name="Strength" type="2" visible="1" xPos="0" yPos="140" width="66" height="30" min="0" max="100" value="0.400000">
        <mapping target="mask/0/effectlist/0/effect/0/2/1" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Definition" type="2" visible="1" xPos="66" yPos="140" width="66" height="30" min="0" max="100" value="0.250000">
        <mapping target="mask/0/effectlist/0/effect/0/2/0" min="0.000000" max="1.000000" />
    </parameter>
  </Parameters>
</OverlayFilter>
)XML";

// Two masks, the first driven by the Highlights controls and the second by Shadows. Control names
// repeat between the groups, so only the target tells them apart. Touch Up comes first in the
// second mask, which makes its Detail Enhancer effect 1 instead of 0. The Highlights Threshold
// runs backwards, from 1 to 0: on a linear scale 0.45 becomes 0.55, while the Shadows value of
// 0.25 stays 0.25. Show Mask lists one preset per choice for each mask, in the order of choices,
// and switches on at most one; a new choice needs a preset in both mappings.
extern const char pDataDetailbyLumaReworkedXML[] = R"XML(<?xml version="1.0" standalone="no" ?>
<!-- Overlay Params -->
<OverlayFilter>
  <EffectMasks>
    <EffectMask keyframed="0">
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis" EffectName="Detail Enhancer" Visible="1">
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
            </parameter>
        </parameter>
        <parameter type="1" value="1" />
        <parameter type="7" value="" />
        <parameter type="4" value="1" />
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis IV" EffectName="Luma Key" Visible="1">
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="0.200000" />
                <parameter type="4" value="1" />
                <parameter type="4" value="0" />
            </parameter>
        </parameter>
        <parameter type="2" value="1.000000" />
        <parameter type="1" value="0" />
        <parameter type="4" value="0" />
    </EffectMask>
    <EffectMask keyframed="0">
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis" EffectName="Touch Up" Visible="1">
                <parameter type="2" value="0.200000" />
            </parameter>
            <parameter LibraryName="Tavrune Video Corvantis" EffectName="Detail Enhancer" Visible="1">
                <parameter type="2" value="0.000000" />
                <parameter type="2" value="0.000000" />
            </parameter>
        </parameter>
        <parameter type="1" value="1" />
        <parameter type="7" value="" />
        <parameter type="4" value="1" />
        <parameter type="11">
            <parameter LibraryName="Tavrune Video Corvantis IV" EffectName="Luma Key" Visible="1">
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="1.000000" />
                <parameter type="2" value="0.200000" />
                <parameter type="4" value="0" />
                <parameter type="4" value="0" />
            </parameter>
        </parameter>
        <parameter type="2" value="1.000000" />
        <parameter type="1" value="0" />
        <parameter type="4" value="0" />
    </EffectMask>
  </EffectMasks>
  <Parameters>
    <parameter name="Highlights" type="5" visible="1" xPos="0" yPos="0" width="0" height="30" end="0" />
    <parameter name="Strength" type="2" visible="1" xPos="11" yPos="15" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/0/effectlist/0/effect/0/2/1" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Halo" type="2" visible="1" xPos="72" yPos="15" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/0/effectlist/0/effect/0/2/0" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Threshold" type="2" visible="1" xPos="132" yPos="15" width="66" height="30" min="0" max="100" value="0.450000">
        <mapping target="mask/0/effectlist/4/effect/0/2/0" min="1.000000" max="0.000000" />
    </parameter>
    <parameter name="Highlights" type="5" visible="1" xPos="0" yPos="0" width="253" height="105" end="1" />
    <parameter name="Shadows" type="5" visible="1" xPos="0" yPos="90" width="0" height="30" end="0" />
    <parameter name="Strength" type="2" visible="1" xPos="11" yPos="125" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/1/effectlist/0/effect/1/2/1" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Halo" type="2" visible="1" xPos="72" yPos="125" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/1/effectlist/0/effect/1/2/0" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Threshold" type="2" visible="1" xPos="132" yPos="125" width="66" height="30" min="0" max="100" value="0.250000">
        <mapping target="mask/1/effectlist/4/effect/0/2/0" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Cleanup" type="2" visible="1" xPos="193" yPos="125" width="66" height="30" min="0" max="100" value="0.000000">
        <mapping target="mask/1/effectlist/0/effect/0/2/0" min="0.000000" max="1.000000" />
    </parameter>
    <parameter name="Shadows" type="5" visible="1" xPos="0" yPos="110" width="253" height="105" end="1" />
    <parameter name="Show Mask" type="1" visible="1" xPos="0" yPos="220" width="96" height="24" value="0" choices="None;Highlight Mask;Shadow Mask">
        <mapping target="mask/0/4/7"><preset type="4" value="0" /><preset type="4" value="1" /><preset type="4" value="0" /></mapping>
        <mapping target="mask/1/4/7"><preset type="4" value="0" /><preset type="4" value="0" /><preset type="4" value="1" /></mapping>
    </parameter>
  </Parameters>
</OverlayFilter>
)XML";


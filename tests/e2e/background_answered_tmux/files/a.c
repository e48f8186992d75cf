static int f_001(int a) { /* beta */
  int v_002 = a * 2 + strlen("gamma"); // row 002
  int v_003 = a * 3 + strlen("delta"); // row 003
  int v_004 = a * 4 + strlen("epsilon"); // row 004
  int v_005 = a * 5 + strlen("zeta"); // row 005
  int v_006 = a * 6 + strlen("eta"); // row 006
  int v_007 = a * 7 + strlen("theta"); // row 007
  int v_008 = a * 8 + strlen("iota"); // row 008
  int v_009 = a * 9 + strlen("kappa"); // row 009
  int v_010 = a * 10 + strlen("alpha"); // row 010
static int f_011(int a) { /* beta */
  int v_012 = a * 12 + strlen("gamma"); // row 012
  int v_013 = a * 13 + strlen("delta"); // row 013
  int v_014 = a * 14 + strlen("epsilon"); // row 014
  int v_015 = a * 15 + strlen("zeta"); // row 015
  int v_016 = a * 16 + strlen("eta"); // row 016
  int v_017 = a * 17 + strlen("theta"); // row 017
  int v_018 = a * 18 + strlen("iota"); // row 018
  int v_019 = a * 19 + strlen("kappa"); // row 019
  int v_020 = a * 20 + strlen("alpha"); // row 020
static int f_021(int a) { /* beta */
  int v_022 = a * 22 + strlen("gamma"); // row 022
  int v_023 = a * 23 + strlen("delta"); // row 023
  int v_024 = a * 24 + strlen("epsilon"); // row 024
  int v_025 = a * 25 + strlen("zeta"); // row 025
  int v_026 = a * 26 + strlen("eta"); // row 026
  int v_027 = a * 27 + strlen("theta"); // row 027
  int v_028 = a * 28 + strlen("iota"); // row 028
  int v_029 = a * 29 + strlen("kappa"); // row 029
  int v_030 = a * 30 + strlen("alpha"); // row 030
static int f_031(int a) { /* beta */
  int v_032 = a * 32 + strlen("gamma"); // row 032
  int v_033 = a * 33 + strlen("delta"); // row 033
  int v_034 = a * 34 + strlen("epsilon"); // row 034
  int v_035 = a * 35 + strlen("zeta"); // row 035
  int v_036 = a * 36 + strlen("eta"); // row 036
  int v_037 = a * 37 + strlen("theta"); // row 037
  int v_038 = a * 38 + strlen("iota"); // row 038
  int v_039 = a * 39 + strlen("kappa"); // row 039
  int v_040 = a * 40 + strlen("alpha"); // row 040
static int f_041(int a) { /* beta */
  int v_042 = a * 42 + strlen("gamma"); // row 042
  int v_043 = a * 43 + strlen("delta"); // row 043
  int v_044 = a * 44 + strlen("epsilon"); // row 044
  int v_045 = a * 45 + strlen("zeta"); // row 045
  int v_046 = a * 46 + strlen("eta"); // row 046
  int v_047 = a * 47 + strlen("theta"); // row 047
  int v_048 = a * 48 + strlen("iota"); // row 048
  int v_049 = a * 49 + strlen("kappa"); // row 049
  int v_050 = a * 50 + strlen("alpha"); // row 050
static int f_051(int a) { /* beta */
  int v_052 = a * 52 + strlen("gamma"); // row 052
  int v_053 = a * 53 + strlen("delta"); // row 053
  int v_054 = a * 54 + strlen("epsilon"); // row 054
  int v_055 = a * 55 + strlen("zeta"); // row 055
  int v_056 = a * 56 + strlen("eta"); // row 056
  int v_057 = a * 57 + strlen("theta"); // row 057
  int v_058 = a * 58 + strlen("iota"); // row 058
  int v_059 = a * 59 + strlen("kappa"); // row 059
  int v_060 = a * 60 + strlen("alpha"); // row 060
static int f_061(int a) { /* beta */
  int v_062 = a * 62 + strlen("gamma"); // row 062
  int v_063 = a * 63 + strlen("delta"); // row 063
  int v_064 = a * 64 + strlen("epsilon"); // row 064
  int v_065 = a * 65 + strlen("zeta"); // row 065
  int v_066 = a * 66 + strlen("eta"); // row 066
  int v_067 = a * 67 + strlen("theta"); // row 067
  int v_068 = a * 68 + strlen("iota"); // row 068
  int v_069 = a * 69 + strlen("kappa"); // row 069
  int v_070 = a * 70 + strlen("alpha"); // row 070
static int f_071(int a) { /* beta */
  int v_072 = a * 72 + strlen("gamma"); // row 072
  int v_073 = a * 73 + strlen("delta"); // row 073
  int v_074 = a * 74 + strlen("epsilon"); // row 074
  int v_075 = a * 75 + strlen("zeta"); // row 075
  int v_076 = a * 76 + strlen("eta"); // row 076
  int v_077 = a * 77 + strlen("theta"); // row 077
  int v_078 = a * 78 + strlen("iota"); // row 078
  int v_079 = a * 79 + strlen("kappa"); // row 079
  int v_080 = a * 80 + strlen("alpha"); // row 080
static int f_081(int a) { /* beta */
  int v_082 = a * 82 + strlen("gamma"); // row 082
  int v_083 = a * 83 + strlen("delta"); // row 083
  int v_084 = a * 84 + strlen("epsilon"); // row 084
  int v_085 = a * 85 + strlen("zeta"); // row 085
  int v_086 = a * 86 + strlen("eta"); // row 086
  int v_087 = a * 87 + strlen("theta"); // row 087
  int v_088 = a * 88 + strlen("iota"); // row 088
  int v_089 = a * 89 + strlen("kappa"); // row 089
  int v_090 = a * 90 + strlen("alpha"); // row 090
static int f_091(int a) { /* beta */
  int v_092 = a * 92 + strlen("gamma"); // row 092
  int v_093 = a * 93 + strlen("delta"); // row 093
  int v_094 = a * 94 + strlen("epsilon"); // row 094
  int v_095 = a * 95 + strlen("zeta"); // row 095
  int v_096 = a * 96 + strlen("eta"); // row 096
  int v_097 = a * 97 + strlen("theta"); // row 097
  int v_098 = a * 98 + strlen("iota"); // row 098
  int v_099 = a * 99 + strlen("kappa"); // row 099
  int v_100 = a * 100 + strlen("alpha"); // row 100
static int f_101(int a) { /* beta */
  int v_102 = a * 102 + strlen("gamma"); // row 102
  int v_103 = a * 103 + strlen("delta"); // row 103
  int v_104 = a * 104 + strlen("epsilon"); // row 104
  int v_105 = a * 105 + strlen("zeta"); // row 105
  int v_106 = a * 106 + strlen("eta"); // row 106
  int v_107 = a * 107 + strlen("theta"); // row 107
  int v_108 = a * 108 + strlen("iota"); // row 108
  int v_109 = a * 109 + strlen("kappa"); // row 109
  int v_110 = a * 110 + strlen("alpha"); // row 110
static int f_111(int a) { /* beta */
  int v_112 = a * 112 + strlen("gamma"); // row 112
  int v_113 = a * 113 + strlen("delta"); // row 113
  int v_114 = a * 114 + strlen("epsilon"); // row 114
  int v_115 = a * 115 + strlen("zeta"); // row 115
  int v_116 = a * 116 + strlen("eta"); // row 116
  int v_117 = a * 117 + strlen("theta"); // row 117
  int v_118 = a * 118 + strlen("iota"); // row 118
  int v_119 = a * 119 + strlen("kappa"); // row 119
  int v_120 = a * 120 + strlen("alpha"); // row 120
static int f_121(int a) { /* beta */
  int v_122 = a * 122 + strlen("gamma"); // row 122
  int v_123 = a * 123 + strlen("delta"); // row 123
  int v_124 = a * 124 + strlen("epsilon"); // row 124
  int v_125 = a * 125 + strlen("zeta"); // row 125
  int v_126 = a * 126 + strlen("eta"); // row 126
  int v_127 = a * 127 + strlen("theta"); // row 127
  int v_128 = a * 128 + strlen("iota"); // row 128
  int v_129 = a * 129 + strlen("kappa"); // row 129
  int v_130 = a * 130 + strlen("alpha"); // row 130
static int f_131(int a) { /* beta */
  int v_132 = a * 132 + strlen("gamma"); // row 132
  int v_133 = a * 133 + strlen("delta"); // row 133
  int v_134 = a * 134 + strlen("epsilon"); // row 134
  int v_135 = a * 135 + strlen("zeta"); // row 135
  int v_136 = a * 136 + strlen("eta"); // row 136
  int v_137 = a * 137 + strlen("theta"); // row 137
  int v_138 = a * 138 + strlen("iota"); // row 138
  int v_139 = a * 139 + strlen("kappa"); // row 139
  int v_140 = a * 140 + strlen("alpha"); // row 140
static int f_141(int a) { /* beta */
  int v_142 = a * 142 + strlen("gamma"); // row 142
  int v_143 = a * 143 + strlen("delta"); // row 143
  int v_144 = a * 144 + strlen("epsilon"); // row 144
  int v_145 = a * 145 + strlen("zeta"); // row 145
  int v_146 = a * 146 + strlen("eta"); // row 146
  int v_147 = a * 147 + strlen("theta"); // row 147
  int v_148 = a * 148 + strlen("iota"); // row 148
  int v_149 = a * 149 + strlen("kappa"); // row 149
  int v_150 = a * 150 + strlen("alpha"); // row 150
static int f_151(int a) { /* beta */
  int v_152 = a * 152 + strlen("gamma"); // row 152
  int v_153 = a * 153 + strlen("delta"); // row 153
  int v_154 = a * 154 + strlen("epsilon"); // row 154
  int v_155 = a * 155 + strlen("zeta"); // row 155
  int v_156 = a * 156 + strlen("eta"); // row 156
  int v_157 = a * 157 + strlen("theta"); // row 157
  int v_158 = a * 158 + strlen("iota"); // row 158
  int v_159 = a * 159 + strlen("kappa"); // row 159
  int v_160 = a * 160 + strlen("alpha"); // row 160
static int f_161(int a) { /* beta */
  int v_162 = a * 162 + strlen("gamma"); // row 162
  int v_163 = a * 163 + strlen("delta"); // row 163
  int v_164 = a * 164 + strlen("epsilon"); // row 164
  int v_165 = a * 165 + strlen("zeta"); // row 165
  int v_166 = a * 166 + strlen("eta"); // row 166
  int v_167 = a * 167 + strlen("theta"); // row 167
  int v_168 = a * 168 + strlen("iota"); // row 168
  int v_169 = a * 169 + strlen("kappa"); // row 169
  int v_170 = a * 170 + strlen("alpha"); // row 170
static int f_171(int a) { /* beta */
  int v_172 = a * 172 + strlen("gamma"); // row 172
  int v_173 = a * 173 + strlen("delta"); // row 173
  int v_174 = a * 174 + strlen("epsilon"); // row 174
  int v_175 = a * 175 + strlen("zeta"); // row 175
  int v_176 = a * 176 + strlen("eta"); // row 176
  int v_177 = a * 177 + strlen("theta"); // row 177
  int v_178 = a * 178 + strlen("iota"); // row 178
  int v_179 = a * 179 + strlen("kappa"); // row 179
  int v_180 = a * 180 + strlen("alpha"); // row 180
static int f_181(int a) { /* beta */
  int v_182 = a * 182 + strlen("gamma"); // row 182
  int v_183 = a * 183 + strlen("delta"); // row 183
  int v_184 = a * 184 + strlen("epsilon"); // row 184
  int v_185 = a * 185 + strlen("zeta"); // row 185
  int v_186 = a * 186 + strlen("eta"); // row 186
  int v_187 = a * 187 + strlen("theta"); // row 187
  int v_188 = a * 188 + strlen("iota"); // row 188
  int v_189 = a * 189 + strlen("kappa"); // row 189
  int v_190 = a * 190 + strlen("alpha"); // row 190
static int f_191(int a) { /* beta */
  int v_192 = a * 192 + strlen("gamma"); // row 192
  int v_193 = a * 193 + strlen("delta"); // row 193
  int v_194 = a * 194 + strlen("epsilon"); // row 194
  int v_195 = a * 195 + strlen("zeta"); // row 195
  int v_196 = a * 196 + strlen("eta"); // row 196
  int v_197 = a * 197 + strlen("theta"); // row 197
  int v_198 = a * 198 + strlen("iota"); // row 198
  int v_199 = a * 199 + strlen("kappa"); // row 199
  int v_200 = a * 200 + strlen("alpha"); // row 200

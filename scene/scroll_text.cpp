// The scroll text: the message to the audience. Constant; read on the main thread.
#include "scene/scroller.h"

// 1,709 characters of codes 32..122, no line breaks; the later sections are
// parted by long runs of spaces so that each passes the screen on its own.
const char scroll_text[] =
    " Hola a todos! Bienvenidos a Dulm, una pequena intro de Wendrago k-trimbo* hecha con mucho carino y "
    "demasiado cafe. Todo lo que ven y oyen cabe en un solo ejecutable. La musica es un modulo XM tocado "
    "por un reproductor propio, y las palabras de arriba siguen la fila que se esta escuchando."
    "                                                   "  // 51 spaces
    "Saludos a todos los grupos de la escena, a los que programan de noche, a los que componen en "
    "trackers, a los que dibujan pixel por pixel y a los que todavia van a las fiestas."
    "                                                    "  // 52 spaces
    "Saludos especiales para los amigos del barrio, la gente del canal de siempre y todos los que alguna "
    "vez compilaron algo solo para ver que pasaba."
    "                                                      "  // 54 spaces
    "Esta intro no tiene texturas ni trucos raros: solo puntos, lineas, triangulos y una esfera de "
    "alambre."
    "                                                        "  // 56 spaces
    "Hecho con OpenGL 1.1 y GLU, nada mas. Cada punto de estas letras es un punto de OpenGL, y cada "
    "letra se dibuja en cada cuadro, se vea o no se vea."
    "                                                         "  // 57 spaces
    "Si te gusta lo que ves, hace tu propia intro: un poco de tiempo, ganas de aprender y ganas de "
    "compartir."
    "                                                           "  // 59 spaces
    "Un abrazo grande a quienes nos ayudaron a probar esto en maquinas viejas y nuevas, con placas de "
    "video buenas y no tan buenas."
    "                                                             "  // 61 spaces
    "Gracias por mirar hasta aca. La musica sigue, el cubo sigue girando, pero este texto ya se despide."
    "                                                                    "  // 68 spaces
    "Chau! Nos vemos en la proxima fiesta. Dulm // Wendrago k-trimbo*";

static_assert(sizeof(scroll_text) == SCROLL_TEXT_LENGTH + 1, "the scroll text is 1,709 characters");
